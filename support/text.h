// Small operations on text. Case is folded for ASCII only, whatever the locale. Any thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "halvoran/compiler.h"

namespace support {

// printf into a string of whatever length it takes.
std::string format(const char* pattern, ...) HLV_PRINTF(1, 2);
std::string vformat(const char* pattern, va_list arguments) HLV_PRINTF(1, 0);

// A C text that may be null.
inline std::string_view or_empty(const char* text) { return text ? text : ""; }

inline std::string non_empty_or(std::string_view text, std::string_view fallback) {
  return std::string(text.empty() ? fallback : text);
}

// The first `limit` characters.
inline std::string cut(std::string_view text, size_t limit) {
  return std::string(text.substr(0, limit));
}

// Without the blanks and control characters at either end.
std::string_view trim(std::string_view text);

// What lies before the first `separator`, and after it. `tail` is absent when there is none.
struct halves {
  std::string_view head;
  std::optional<std::string_view> tail;
};
halves split_once(std::string_view text, char separator);

// Every piece, the empty ones too: there is always one more than there are separators.
std::vector<std::string_view> split(std::string_view text, char separator);

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Comparisons that ignore case.
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);
bool icontains(std::string_view text, std::string_view part);

// The low 31 bits of h = h * 33 XOR byte, starting at 5381; name_hash folds case first.
int text_hash(std::string_view text);
int name_hash(std::string_view text);

// A hash map whose keys ignore case, and can be looked up by string_view.
struct name_hasher {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return static_cast<size_t>(name_hash(name)); }
};
struct name_equal {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return iequals(a, b); }
};
template <class Value>
using name_map = std::unordered_map<std::string, Value, name_hasher, name_equal>;

// The decimal number that a text begins with, after any white space and one sign; whatever follows
// the digits is ignored. Absent when there are no digits. Saturates.
std::optional<int64_t> leading_number(std::string_view text);

// A text that is one decimal number, perhaps with a minus sign, and nothing else.
std::optional<int64_t> whole_number(std::string_view text);

// The value of one hexadecimal digit of either case, or -1 for any other character.
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace support
