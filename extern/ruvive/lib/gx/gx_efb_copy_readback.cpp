// The engine's EFB copy read-back: a read-back request for the most recent EFB copy, whose pixels
// the render worker writes into the buffer in the copy's format, bracketed by the sequence word.
#include "gx/gx.hpp"

void GXRuviveRequestEfbCopyReadback(void* buffer, std::uint32_t* sequence, std::uint32_t size) {
  GXRuviveRequestCopyReadback(sequence, buffer, size);
}
