#include "support/config.h"

#include "support/text.h"

namespace support {

const char* section::find(std::string_view variable) const {
  const char* found = nullptr;
  for (const hlv_variable& candidate : variables()) {
    if (iequals(candidate.name, variable)) found = candidate.value;
  }
  return found;
}

const char* section::value(std::string_view variable) const {
  const char* const found = find(variable);
  return found ? found : "";
}

std::optional<section> config::find(const char* name) const {
  const auto named = sections_named(name);
  if (named.begin() == named.end()) return std::nullopt;
  return *named.begin();
}

const char* config::value(const char* section_name, std::string_view variable) const {
  const std::optional<section> found = find(section_name);
  return found ? found->value(variable) : "";
}

}  // namespace support
