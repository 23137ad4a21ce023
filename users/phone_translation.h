// Translation tables: named lists of (from, to) pairs, sections of type translation, which show
// voicemail folders under other names. The set is replaced whole by a reload; a table that someone
// holds lives on. Any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "module/common.h"

namespace zorbel {

struct phone_translation_table {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;  // In file order; never changed.
};

// Load installs the first set and registers the two CLI commands; -1 when the file is missing or
// invalid. Reload replaces the set, or keeps it and returns -1.
int phone_translation_load(const char* file_name);
int phone_translation_reload(const char* file_name);
int phone_translation_unload();

// By name, ignoring case.
ref<phone_translation_table> phone_get_translation_table(std::string_view name);

}  // namespace zorbel
