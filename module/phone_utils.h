// Small routines that several parts of the module share: XML escaping and grafting, and numbers.
// Any thread; an XML document is used by one thread at a time.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

// `text` for XML attribute or element content, with the five special characters as entities, and at
// most `room` characters long. The output ends where the next character or entity would not fit,
// leaving at least one character of room behind an entity, so that a cut never leaves a special
// character raw.
std::string phone_utils_xml_escape(std::string_view text, size_t room = std::string::npos);

// The first node that `expression` selects in `document`, which owns it; null when none.
xmlNode* phone_utils_xpath_first(xmlDoc* document, const char* expression);

// Adds a deep copy of `node` as the last child of `parent`. Returns the copy, or null.
xmlNode* phone_utils_xml_add_copy(xmlNode* parent, xmlNode* node);

// Adds a copy of the node that `expression` selects in `document`, or of its root element when
// `expression` is null. Returns the copy, or null.
xmlNode* phone_utils_xml_add_doc(xmlNode* parent, xmlDoc* document, const char* expression);

// The same for the document in the file at `path`; failures are logged.
void phone_utils_xml_add_file(xmlNode* parent, const std::string& path, const char* expression);

// A whole text as a decimal, hexadecimal (0x) or octal (0) number, wrapped to 32 bits. Absent when
// it begins with '-', has no digits, or has anything after them.
std::optional<unsigned> phone_utils_str_to_uint(const char* text);

}  // namespace zorbel
