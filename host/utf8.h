// Strict UTF-8, for the families that must refuse or repair what is not. Any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace halvoran {

// The length of the well-formed UTF-8 sequence at the start of `text`, with its code point in
// `*code`, or 0 when there is none: an overlong form, a surrogate or a code above U+10FFFF is not.
inline size_t utf8_sequence(std::string_view text, char32_t* code) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  if (text.empty()) return 0;
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  size_t length = 0;
  unsigned char low = 0x80;  // The range of the byte after the lead, which rules out the rest.
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  char32_t value = lead & (0x7F >> length);
  for (size_t at = 1; at < length; ++at) {
    if (byte(at) < 0x80 || byte(at) > 0xBF) return 0;
    value = value << 6 | (byte(at) & 0x3F);
  }
  *code = value;
  return length;
}

}  // namespace halvoran
