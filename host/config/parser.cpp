// Parsing configuration files into sections and variables, and reading them.
#include <deque>

#include "host/common.h"
#include "host/config/loader.h"
#include "host/service.h"

// Turns configuration text into linked sections and variables that C callers walk by pointer.
// parse_config strips the comment from each line and hands the rest to parse_line, which adds a
// section, adds a variable to the latest section, or returns a reason that ends the parse. The
// configuration owns all nodes and texts, so pointers got from the reading functions hold until
// hlv_config_destroy. Those functions take null and the invalid marker as a configuration without
// sections.
struct hlv_category {
  std::string name;
  hlv_variable* variables = nullptr;
  hlv_variable* last_variable = nullptr;
  hlv_category* next = nullptr;
  hlv_category* next_named = nullptr;
};

struct hlv_config {
  // Deques keep the addresses that the C structures point at.
  std::deque<hlv_category> categories;
  std::deque<hlv_variable> variables;
  // A short string may keep its characters inside the object itself, so even c_str() depends on
  // the object staying where it is.
  std::deque<std::string> texts;
  // The first and the last section of each name, ignoring case.
  halvoran::name_map<std::pair<hlv_category*, hlv_category*>> named;

  const char* keep(std::string_view text) { return texts.emplace_back(text).c_str(); }
};

namespace {

// Only its address matters: it tells a malformed file from a missing one, for which the pointer is
// null.
hlv_config invalid_marker;

// The line without its comment: an unescaped ';' starts one, and "\;" stands for ';'.
std::string without_comment(std::string_view line) {
  std::string kept;
  for (size_t index = 0; index < line.size(); ++index) {
    // Other backslashes stay as they are: `a\;b\c ; d` becomes `a;b\c ` with the blank still at
    // its end, for the caller to trim.
    if (line[index] == '\\' && index + 1 < line.size() && line[index + 1] == ';') {
      kept += ';';
      ++index;
    } else if (line[index] == ';') {
      break;
    } else {
      kept += line[index];
    }
  }
  return kept;
}

void add_section(hlv_config& config, std::string_view name) {
  hlv_category& added = config.categories.emplace_back();
  added.name = name;
  // The new section is already in the deque, so the one before it is at size - 2.
  if (config.categories.size() > 1) config.categories[config.categories.size() - 2].next = &added;
  auto [found, fresh] = config.named.try_emplace(added.name, &added, &added);
  // For [a], [b], [A] the third finds the entry of the first: the first's next_named becomes the
  // third, and the pair is then (first, third).
  if (!fresh) {
    found->second.second->next_named = &added;
    found->second.second = &added;
  }
}

void add_variable(hlv_config& config, std::string_view name, std::string_view value, int line) {
  // Needs at least one section, which parse_line checks before it calls this.
  hlv_category& section = config.categories.back();
  hlv_variable& added = config.variables.emplace_back(
      hlv_variable{config.keep(name), config.keep(value), line, nullptr});
  if (section.last_variable) {
    section.last_variable->next = &added;
  } else {
    section.variables = &added;
  }
  section.last_variable = &added;
}

// Null when the line is good.
const char* parse_line(hlv_config& config, std::string_view text, int line) {
  // `text` must not be empty; parse_config skips lines that are blank once the comment is gone.
  if (text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return "the section has no closing ']'";
    // For "[ general ]" the ']' is at 10, so the nine characters from 1 are taken and trimmed to
    // "general".
    const std::string_view name = halvoran::trim(text.substr(1, close - 1));
    if (name.empty()) return "the section has no name";
    if (!halvoran::trim(text.substr(close + 1)).empty()) return "text follows the section's ']'";
    add_section(config, name);
    return nullptr;
  }
  const auto [key, rest] = halvoran::split_once(text, '=');
  if (!rest) return "it has no '='";
  if (config.categories.empty()) return "a setting comes before the first section";
  const std::string_view name = halvoran::trim(key);
  if (name.empty()) return "the setting has no name";
  // Accepts "=>" as well as "=": "exten => 100" leaves "> 100" after the split, and the value is
  // "100".
  const std::string_view value = rest->starts_with('>') ? rest->substr(1) : *rest;
  add_variable(config, name, halvoran::trim(value), line);
  return nullptr;
}

}  // namespace

hlv_config* const HLV_CONFIG_INVALID = &invalid_marker;

namespace halvoran {

std::string config_path(const std::string& file) {
  if (file.starts_with('/')) return file;
  const std::string& directory = settings().config_directory;
  return directory.empty() ? file : directory + "/" + file;
}

std::variant<parsed_config, malformed_line> parse_config(std::string_view text) {
  // Owned from the start, so that a malformed line frees whatever was built before it.
  parsed_config config(new hlv_config);
  int line = 0;
  for (const std::string_view raw : split(text, '\n')) {
    // Counts blank and comment lines too, so that the number is the one an editor shows.
    ++line;
    // `content` and the names cut from it are views into this string, which ends with the
    // iteration; what is stored must be a copy.
    const std::string kept = without_comment(raw);
    const std::string_view content = trim(kept);
    if (content.empty()) continue;
    if (const char* const reason = parse_line(*config, content, line)) {
      return malformed_line{line, reason};
    }
  }
  return config;
}

}  // namespace halvoran

void hlv_config_destroy(hlv_config* config) {
  // The marker is a static object and must not be deleted; a null configuration is fine, since
  // deleting null does nothing.
  if (config != HLV_CONFIG_INVALID) delete config;
}

const hlv_category* hlv_category_first(const hlv_config* config) {
  if (!config || config == HLV_CONFIG_INVALID || config->categories.empty()) return nullptr;
  return &config->categories.front();
}

const hlv_category* hlv_category_next(const hlv_category* category) {
  return category ? category->next : nullptr;
}

const hlv_category* hlv_category_get(const hlv_config* config, const char* name) {
  if (!config || config == HLV_CONFIG_INVALID || !name) return nullptr;
  const auto found = config->named.find(std::string_view(name));
  // The first section of that name; hlv_category_next_named leads on to later ones.
  return found == config->named.end() ? nullptr : found->second.first;
}

const hlv_category* hlv_category_next_named(const hlv_category* category) {
  return category ? category->next_named : nullptr;
}

const char* hlv_category_name(const hlv_category* category) {
  // An empty text for null, so that the result can be printed or compared without a check.
  return category ? category->name.c_str() : "";
}

const hlv_variable* hlv_category_variables(const hlv_category* category) {
  return category ? category->variables : nullptr;
}
