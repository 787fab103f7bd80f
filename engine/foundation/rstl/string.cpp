#include "engine/foundation/rstl/string.hpp"

#include "engine/foundation/streams.hpp"

namespace rstl {

template <typename CharT>
basic_string<CharT>::basic_string(CInputStream& in) : data_(Empty()) {
  // Bytes are collected through a staging buffer until a 0 byte (consumed) or the end of the data.
  CharT staging[1025];
  std::int32_t n = 0;
  while (!in.AtEnd()) {
    const std::uint8_t byte = in.ReadU8();
    if (byte == 0) break;
    staging[n++] = static_cast<CharT>(byte);
    if (n == 1024) {
      AppendChars(staging, n);
      n = 0;
    }
  }
  if (n > 0) AppendChars(staging, n);
}

template <typename CharT>
void basic_string<CharT>::WriteTo(COutputStream& out) const {
  if constexpr (sizeof(CharT) == 1) {
    out.Write(data_, static_cast<std::uint32_t>(size_) + 1);
  } else {
    for (std::int32_t i = 0; i <= size_; ++i) out.WriteU16(static_cast<std::uint16_t>(data_[i]));
  }
}

template class basic_string<char>;
template class basic_string<char16_t>;

}  // namespace rstl
