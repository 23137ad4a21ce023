#include "support/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace support {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool same_letter(char a, char b) { return lower(a) == lower(b); }
bool is_blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

template <class Fold>
std::string folded(std::string_view text, Fold fold) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), fold);
  return result;
}

template <class Fold>
int folded_hash(std::string_view text, Fold fold) {
  uint32_t hash = 5381;
  for (const char c : text) hash = (hash * 33) ^ static_cast<unsigned char>(fold(c));
  return static_cast<int>(hash & 0x7fffffff);
}

}  // namespace

std::string format(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  std::string result = vformat(pattern, arguments);
  va_end(arguments);
  return result;
}

std::string vformat(const char* pattern, va_list arguments) {
  std::array<char, 256> first_try;
  va_list copy;
  va_copy(copy, arguments);
  const int printed = std::vsnprintf(first_try.data(), first_try.size(), pattern, copy);
  va_end(copy);

  const auto length = static_cast<size_t>(std::max(printed, 0));
  if (length < first_try.size()) return {first_try.data(), length};
  std::string result(length, '\0');
  std::vsnprintf(result.data(), length + 1, pattern, arguments);
  return result;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

halves split_once(std::string_view text, char separator) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, at), text.substr(at + 1)};
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::optional<std::string_view> rest = text; rest;) {
    const auto [head, tail] = split_once(*rest, separator);
    pieces.push_back(head);
    rest = tail;
  }
  return pieces;
}

std::string to_lower(std::string_view text) { return folded(text, lower); }
std::string to_upper(std::string_view text) { return folded(text, upper); }

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_letter);
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return iequals(text.substr(0, prefix.size()), prefix);
}

bool icontains(std::string_view text, std::string_view part) {
  return part.empty() ||
         std::search(text.begin(), text.end(), part.begin(), part.end(), same_letter) != text.end();
}

int text_hash(std::string_view text) {
  return folded_hash(text, [](char c) { return c; });
}

int name_hash(std::string_view text) { return folded_hash(text, lower); }

std::optional<int64_t> leading_number(std::string_view text) {
  const std::string terminated(text);
  char* end = nullptr;
  const int64_t number = std::strtoll(terminated.c_str(), &end, 10);
  if (end == terminated.c_str()) return std::nullopt;
  return number;
}

std::optional<int64_t> whole_number(std::string_view text) {
  int64_t number = 0;
  const char* const last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, number);
  if (error != std::errc() || end != last) return std::nullopt;
  return number;
}

}  // namespace support
