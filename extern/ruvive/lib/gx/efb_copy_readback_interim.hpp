#pragma once
// The EFB copy read-back port command in its least form: the render worker does not fill the
// engine's staging buffers yet, so a request is only counted and its sequence word is left alone.
#include <cstdint>

void GXRuviveRequestEfbCopyReadback(void* buffer, std::uint32_t* sequence, std::uint32_t size);
std::uint32_t GXRuviveEfbCopyReadbackRequestCount();
