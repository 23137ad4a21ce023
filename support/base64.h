// The host's base64, on strings. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvoran/utils.h"

namespace support {

inline std::string base64_encode(std::string_view bytes) {
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  hlv_base64encode(text.data(), text.size() + 1,
                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return text;
}

// Absent when the text is not base64.
inline std::optional<std::string> base64_decode(const std::string& text) {
  std::string bytes(text.size(), '\0');
  const int size =
      hlv_base64decode(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.c_str());
  if (size < 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(size));
  return bytes;
}

}  // namespace support
