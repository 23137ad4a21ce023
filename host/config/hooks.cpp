// Loading a file on behalf of a module and the hooks that run when it does, and reading one without
// them.
#include <mutex>
#include <optional>

#include "host/common.h"
#include "host/config/loader.h"
#include "host/counted_list.h"
#include "support/file.h"
#include "support/guarded.h"

namespace {

using namespace halvoran;

struct hook_entry {
  std::string name;
  std::string path;
  std::string module;
  int (*hook)(hlv_config*);
  int calls = 0;
  bool retired = false;
};

counted_list<hook_entry> hooks;

// A module is named with or without its file's ".so", as `module load` accepts it.
std::string_view module_stem(std::string_view module) {
  if (module.ends_with(".so")) module.remove_suffix(3);
  return module;
}

// A hook owns what it is given, so each gets a configuration of its own.
hlv_config* copy_for_hook(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  auto parsed = parse_config(*text);
  return std::get<parsed_config>(parsed).release();
}

void run_hooks(const std::string& path, const char* module,
               const std::optional<std::string>& text) {
  std::unique_lock lock(hooks.lock);
  for (hook_entry& each : hooks.entries) {
    if (each.retired || each.path != path ||
        !iequals(module_stem(each.module), module_stem(module)))
      continue;
    hooks.call(lock, each, [&] { each.hook(copy_for_hook(text)); });
  }
}

// The configuration of the text of the file at `path`: empty when there is no text, none when a
// line is malformed, which is logged.
std::optional<parsed_config> parse_file(const std::string& path,
                                        const std::optional<std::string>& text) {
  if (!text) return parsed_config();
  auto parsed = parse_config(*text);
  if (const auto* const bad = std::get_if<malformed_line>(&parsed)) {
    HLV_LOG(HLV_LOG_ERROR, "%s line %d is malformed: %s\n", path.c_str(), bad->line, bad->reason);
    return std::nullopt;
  }
  return std::move(std::get<parsed_config>(parsed));
}

hlv_config* load(const char* file, const char* module) {
  const std::string path = config_path(file);
  const std::optional<std::string> text = read_file(path);
  std::optional<parsed_config> loaded = parse_file(path, text);
  if (!loaded) return HLV_CONFIG_INVALID;
  run_hooks(path, module, text);
  return loaded->release();
}

}  // namespace

namespace halvoran {

support::config load_config(const std::string& file, const char* module) {
  return support::config(hlv_config_load2(file.c_str(), module, 0));
}

support::config read_config(const std::string& file) {
  const std::string path = config_path(file);
  std::optional<parsed_config> parsed = parse_file(path, read_file(path));
  return support::config(parsed ? parsed->release() : HLV_CONFIG_INVALID);
}

}  // namespace halvoran

hlv_config* hlv_config_load2(const char* file, const char* module, unsigned /*flags*/) {
  if (!file) return nullptr;
  return guarded_or(static_cast<hlv_config*>(nullptr),
                    [&] { return load(file, or_empty(module).data()); });
}

int hlv_config_hook_register(const char* name, const char* file, const char* module,
                             int (*hook)(hlv_config* config)) {
  if (!name || !file || !module || !hook) return -1;
  return guarded_or(-1, [&] {
    const std::scoped_lock lock(hooks.lock);
    hooks.entries.push_back({name, config_path(file), module, hook});
    return 0;
  });
}

void hlv_config_hook_unregister(const char* name) {
  if (!name) return;
  guarded([&] { hooks.remove_if([&](const hook_entry& each) { return each.name == name; }); });
}
