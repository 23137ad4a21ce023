// Name-value lists made outside any file, and the words for yes and no.
#include <cstdlib>
#include <cstring>

#include "halvoran/config.h"
#include "host/common.h"

namespace {

bool one_of(const char* text, std::initializer_list<const char*> words) {
  if (!text) return false;
  for (const char* word : words) {
    if (halvoran::iequals(text, word)) return true;
  }
  return false;
}

}  // namespace

hlv_variable* hlv_variable_new(const char* name, const char* value) {
  if (!name || !value) return nullptr;
  // One block holds the node and both texts, so that one free releases it.
  const size_t name_size = std::strlen(name) + 1;
  const size_t value_size = std::strlen(value) + 1;
  auto* const block =
      static_cast<char*>(std::malloc(sizeof(hlv_variable) + name_size + value_size));
  if (!block) return nullptr;
  char* const name_copy = block + sizeof(hlv_variable);
  char* const value_copy = name_copy + name_size;
  std::memcpy(name_copy, name, name_size);
  std::memcpy(value_copy, value, value_size);
  return new (block) hlv_variable{name_copy, value_copy, 0, nullptr};
}

void hlv_variables_destroy(hlv_variable* list) {
  while (list) {
    hlv_variable* const next = list->next;
    std::free(list);
    list = next;
  }
}

int hlv_true(const char* text) { return one_of(text, {"yes", "true", "y", "t", "1", "on"}); }

int hlv_false(const char* text) { return one_of(text, {"no", "false", "n", "f", "0", "off"}); }
