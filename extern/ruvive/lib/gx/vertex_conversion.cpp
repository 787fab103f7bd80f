#include "gx/vertex_conversion.hpp"

#include <cstring>

#include "gx/gx_component.hpp"
#include "gx/gx_types.hpp"
#include "gx/processor_state.hpp"

namespace ruvive::gx {

VertexConversionPlan g_conversionPlan;

namespace {

constexpr uint32_t round4(uint32_t v) { return (v + 3u) & ~3u; }

// One element copy of a fixed width: single moves for the common sizes.
template <uint32_t N>
inline void copy_fixed(uint8_t* out, const uint8_t* in) {
  if constexpr (N == 6) {
    std::memcpy(out, in, 4);
    std::memcpy(out + 4, in + 4, 2);
  } else if constexpr (N == 12) {
    std::memcpy(out, in, 8);
    std::memcpy(out + 8, in + 8, 4);
  } else {
    std::memcpy(out, in, N);
  }
}

template <uint32_t IndexSize, uint32_t N>
void indexed(const AttributeCopy& step, const uint8_t* src, uint32_t src_step, uint32_t count, uint8_t* dst,
             uint32_t dst_step) {
  const auto* array = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(step.arrayAddress));
  const uint32_t element = N != 0 ? N : step.elementSize;
  const uint64_t size = step.arraySize;
  src += step.sourceOffset;
  dst += step.outputOffset;
  for (uint32_t v = 0; v < count; ++v, src += src_step, dst += dst_step) {
    uint32_t index;
    if constexpr (IndexSize == 1) {
      index = src[0];
    } else {
      index = uint32_t(src[0]) << 8 | src[1];
    }
    const uint64_t position = (uint64_t(index) + step.baseIndex) * step.arrayStride;
    if (array != nullptr && position + element <= size) {
      if constexpr (N != 0) {
        copy_fixed<N>(dst, array + position);
      } else {
        std::memcpy(dst, array + position, element);
      }
    } else {
      std::memset(dst, 0, element);
    }
  }
}

template <uint32_t N>
void direct(const AttributeCopy& step, const uint8_t* src, uint32_t src_step, uint32_t count, uint8_t* dst,
            uint32_t dst_step) {
  const uint32_t element = N != 0 ? N : step.elementSize;
  src += step.sourceOffset;
  dst += step.outputOffset;
  for (uint32_t v = 0; v < count; ++v, src += src_step, dst += dst_step) {
    if constexpr (N != 0) {
      copy_fixed<N>(dst, src);
    } else {
      std::memcpy(dst, src, element);
    }
  }
}

using CopyFn = void (*)(const AttributeCopy&, const uint8_t*, uint32_t, uint32_t, uint8_t*, uint32_t);

template <template <uint32_t> class Pick>
CopyFn pick(uint8_t element_size) {
  switch (element_size) {
    case 1: return Pick<1>::fn;
    case 2: return Pick<2>::fn;
    case 4: return Pick<4>::fn;
    case 6: return Pick<6>::fn;
    case 8: return Pick<8>::fn;
    case 12: return Pick<12>::fn;
    default: return Pick<0>::fn;
  }
}

template <uint32_t N>
struct Index8 {
  static constexpr CopyFn fn = indexed<1, N>;
};
template <uint32_t N>
struct Index16 {
  static constexpr CopyFn fn = indexed<2, N>;
};
template <uint32_t N>
struct Direct {
  static constexpr CopyFn fn = direct<N>;
};

void run_step(const AttributeCopy& step, const uint8_t* source, uint32_t source_step, uint32_t count,
              uint8_t* destination, uint32_t destination_step) {
  switch (step.indexSize) {
    case 1: convert_index8(step, source, source_step, count, destination, destination_step); break;
    case 2: convert_index16(step, source, source_step, count, destination, destination_step); break;
    default: convert_direct(step, source, source_step, count, destination, destination_step); break;
  }
}

}  // namespace

void convert_index8(const AttributeCopy& step, const uint8_t* source, uint32_t source_step, uint32_t count,
                    uint8_t* destination, uint32_t destination_step) {
  pick<Index8>(step.elementSize)(step, source, source_step, count, destination, destination_step);
}
void convert_index16(const AttributeCopy& step, const uint8_t* source, uint32_t source_step, uint32_t count,
                     uint8_t* destination, uint32_t destination_step) {
  pick<Index16>(step.elementSize)(step, source, source_step, count, destination, destination_step);
}
void convert_direct(const AttributeCopy& step, const uint8_t* source, uint32_t source_step, uint32_t count,
                    uint8_t* destination, uint32_t destination_step) {
  pick<Direct>(step.elementSize)(step, source, source_step, count, destination, destination_step);
}

void build_conversion_plan_into(VertexConversionPlan& plan, uint32_t format) {
  const ProcessorState& s = g_processorState;
  const VertexFormat& f = s.vertexFormats[format & 7];
  plan.format = int32_t(format);
  plan.stepCount = 0;
  plan.active = 0;
  bool aligned = false;
  if (s.deindexVertices) {
    for (uint32_t a = GX_VA_POS; a <= GX_VA_TEX7; ++a) {
      aligned = aligned || s.vertexDescriptors[a] == GX_INDEX8 || s.vertexDescriptors[a] == GX_INDEX16;
    }
  }
  uint32_t source = 0, output = 0;
  for (uint32_t a = GX_VA_PNMTXIDX; a <= GX_VA_TEX7; ++a) {
    const uint32_t type = s.vertexDescriptors[a];
    if (type == GX_NONE) continue;
    if (aligned && a >= GX_VA_POS) output = round4(output);
    const uint32_t size = gfx::comp_type_size(a, f.attrs[a].type);
    const uint32_t n = gfx::comp_cnt_count(a, f.attrs[a].count);
    AttributeCopy& step = plan.steps[plan.stepCount++];
    step = AttributeCopy{};
    step.sourceOffset = uint16_t(source);
    step.outputOffset = uint16_t(output);
    if (type == GX_DIRECT) {
      step.elementSize = uint8_t(n * size);
      source += step.elementSize;
      output += step.elementSize;
      continue;
    }
    const AttributeArray& array = s.arrays[a];
    step.arrayAddress = array.data;
    step.arraySize = array.size;
    step.arrayStride = array.stride;
    step.baseIndex = array.baseIndex;
    step.indexSize = type == GX_INDEX8 ? 1 : 2;
    step.repeat = a == GX_VA_NRM && f.attrs[a].count == GX_NRM_NBT3 ? 3 : 1;
    const uint32_t total = n * size;
    step.elementSize = uint8_t(total / step.repeat);
    source += step.repeat * step.indexSize;
    output += total;
    plan.active = 1;
  }
  plan.sourceSize = source;
  plan.outputStride = aligned ? round4(output) : output;
}

void build_conversion_plan(uint32_t format) {
  VertexConversionPlan& plan = g_conversionPlan;
  if (plan.format == int32_t(format) && g_processorState.dirty == 0) return;
  build_conversion_plan_into(plan, format);
}

uint64_t hash_conversion_plan(const VertexConversionPlan& plan) {
  uint64_t h = 0x14650fb0739d0383ull;
  const auto fold = [&h](uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
  fold(uint64_t(int64_t(plan.format)));
  fold(plan.sourceSize);
  fold(plan.outputStride);
  fold(plan.stepCount);
  for (uint32_t i = 0; i < plan.stepCount; ++i) {
    const AttributeCopy& s = plan.steps[i];
    fold(s.arrayAddress);
    fold(s.arraySize);
    fold(s.arrayStride);
    fold(s.baseIndex);
    fold(s.sourceOffset);
    fold(s.outputOffset);
    fold(s.elementSize);
    fold(s.indexSize);
    fold(s.repeat);
  }
  return h;
}

void convert_vertices(const VertexConversionPlan& plan, const uint8_t* source, uint32_t count, uint8_t* destination) {
  for (uint32_t i = 0; i < plan.stepCount; ++i) {
    const AttributeCopy& step = plan.steps[i];
    if (step.repeat <= 1) {
      run_step(step, source, plan.sourceSize, count, destination, plan.outputStride);
      continue;
    }
    for (uint32_t j = 0; j < step.repeat; ++j) {
      AttributeCopy part = step;
      part.repeat = 1;
      part.sourceOffset = uint16_t(step.sourceOffset + j * step.indexSize);
      part.outputOffset = uint16_t(step.outputOffset + j * step.elementSize);
      if (step.arrayAddress != 0) part.arrayAddress = step.arrayAddress + j * step.elementSize;
      const uint32_t cut = j * step.elementSize;
      part.arraySize = step.arraySize > cut ? step.arraySize - cut : 0;
      run_step(part, source, plan.sourceSize, count, destination, plan.outputStride);
    }
  }
}

}  // namespace ruvive::gx
