// Base64 and the percent escapes of URIs, on C buffers. Any thread.
#include <array>
#include <cstdint>
#include <cstring>

#include "halvoran/utils.h"
#include "host/common.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int not_base64 = -1;
constexpr int padding = -2;
constexpr int blank = -3;

constexpr std::array<int, 256> base64_values = [] {
  std::array<int, 256> values{};
  values.fill(not_base64);
  for (int index = 0; index < 64; ++index) {
    values[static_cast<unsigned char>(alphabet[index])] = index;
  }
  values['='] = padding;
  for (const unsigned char c : {' ', '\t', '\r', '\n', '\v', '\f'}) values[c] = blank;
  return values;
}();

}  // namespace

int hlv_base64encode(char* out, size_t capacity, const unsigned char* bytes, size_t size) {
  const size_t length = (size + 2) / 3 * 4;
  if (size > INT32_MAX / 2 || capacity < length + 1) return -1;
  char* next = out;
  for (size_t at = 0; at < size; at += 3) {
    const size_t left = size - at;
    const uint32_t group = uint32_t{bytes[at]} << 16 |
                           (left > 1 ? uint32_t{bytes[at + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[at + 2]} : 0);
    *next++ = alphabet[group >> 18 & 63];
    *next++ = alphabet[group >> 12 & 63];
    *next++ = left > 1 ? alphabet[group >> 6 & 63] : '=';
    *next++ = left > 2 ? alphabet[group & 63] : '=';
  }
  *next = '\0';
  return static_cast<int>(length);
}

// Padding may only close the text, and only so much of it as the last group lacks; a last group
// without its padding is accepted.
int hlv_base64decode(unsigned char* out, size_t capacity, const char* text) {
  size_t written = 0;
  uint32_t group = 0;
  int in_group = 0;  // Characters of the current group, padding included.
  int padded = 0;
  for (const char* at = text; *at; ++at) {
    const int value = base64_values[static_cast<unsigned char>(*at)];
    if (value == blank) continue;
    if (value == not_base64) return -1;
    if (value == padding) {
      if (in_group < 2) return -1;
      ++padded;
      ++in_group;
    } else {
      if (padded) return -1;
      group = group << 6 | static_cast<uint32_t>(value);
      ++in_group;
    }
    if (in_group < 4) continue;
    const int bytes = 3 - padded;
    if (written + static_cast<size_t>(bytes) > capacity) return -1;
    group <<= 6 * padded;
    for (int shift = 16; shift > 16 - 8 * bytes; shift -= 8) out[written++] = group >> shift & 255;
    group = 0;
    in_group = 0;
    if (written > INT32_MAX - 3) return -1;
  }
  if (in_group == 1) return -1;
  if (in_group > 1) {
    if (padded) return -1;  // A padded group must be whole.
    const int bytes = in_group - 1;
    if (written + static_cast<size_t>(bytes) > capacity) return -1;
    group <<= 6 * (4 - in_group);
    for (int shift = 16; shift > 16 - 8 * bytes; shift -= 8) out[written++] = group >> shift & 255;
  }
  // A caller that reads the bytes as a text finds them closed where there is room.
  if (written < capacity) out[written] = '\0';
  return static_cast<int>(written);
}

// A decoded NUL would end the text early, so "%00" is left as it is, as is an escape that is not
// two hexadecimal digits.
void hlv_uri_decode(char* text) {
  char* to = text;
  for (const char* from = text; *from;) {
    const int high = from[0] == '%' ? support::hex_digit(from[1]) : -1;
    const int low = high >= 0 ? support::hex_digit(from[2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) {
      *to++ = *from++;
      continue;
    }
    *to++ = static_cast<char>(high << 4 | low);
    from += 3;
  }
  *to = '\0';
}
