// Small routines that several parts of the module share. Any thread.
#pragma once

#include <optional>

namespace zorbel {

// A whole text as a decimal, hexadecimal (0x) or octal (0) number, wrapped to 32 bits. Absent when
// it begins with '-', has no digits, or has anything after them.
std::optional<unsigned> phone_utils_str_to_uint(const char* text);

}  // namespace zorbel
