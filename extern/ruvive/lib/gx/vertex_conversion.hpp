// De-indexing of vertices on the CPU: the conversion plan of a vertex format (one copy step per
// attribute present), its hash, and the copy routines that rewrite command-stream vertices (values
// inline or 8-/16-bit indices into attribute arrays) into flat records holding every value inline.
// Bytes are copied as they stand; the shader decodes them. Runs on the FIFO processor thread.
#pragma once

#include <cstdint>

namespace ruvive::gx {

struct AttributeCopy {
  uint64_t arrayAddress = 0;  // 0 for a direct attribute
  uint32_t arraySize = 0;
  uint32_t arrayStride = 0;
  uint32_t baseIndex = 0;
  uint16_t sourceOffset = 0;
  uint16_t outputOffset = 0;
  uint8_t elementSize = 0;
  uint8_t indexSize = 0;  // 0 direct, 1 or 2 bytes of index
  uint8_t repeat = 1;     // 3 for a normal, binormal and tangent read through three indices
};

struct VertexConversionPlan {
  int32_t format = 8;  // 8: built for no format
  uint32_t sourceSize = 0;
  uint32_t outputStride = 0;
  uint8_t active = 0;  // an attribute is indexed
  uint32_t stepCount = 0;
  AttributeCopy steps[21];
};

// The process-wide plan, kept with the processor state.
extern VertexConversionPlan g_conversionPlan;

// Brings the process-wide plan up to date for a format (0-7).
void build_conversion_plan(uint32_t format);
// Builds the plan of a format from the processor state into `plan`, unconditionally.
void build_conversion_plan_into(VertexConversionPlan& plan, uint32_t format);
uint64_t hash_conversion_plan(const VertexConversionPlan& plan);
// Writes count x outputStride bytes at `destination`.
void convert_vertices(const VertexConversionPlan& plan, const uint8_t* source, uint32_t count, uint8_t* destination);

void convert_index8(const AttributeCopy& step, const uint8_t* source, uint32_t source_step, uint32_t count,
                    uint8_t* destination, uint32_t destination_step);
void convert_index16(const AttributeCopy& step, const uint8_t* source, uint32_t source_step, uint32_t count,
                     uint8_t* destination, uint32_t destination_step);
void convert_direct(const AttributeCopy& step, const uint8_t* source, uint32_t source_step, uint32_t count,
                    uint8_t* destination, uint32_t destination_step);

}  // namespace ruvive::gx
