// The host's side of configuration files: parsing, and loading on behalf of a module name so that
// the hooks registered for that pair run. Any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "halvoran/config.h"
#include "support/config.h"

namespace halvoran {

// `file` as it is when absolute, else below the configuration directory of the running host
// (the working directory before the host has booted).
std::string config_path(const std::string& file);

struct malformed_line {
  int line;
  const char* reason;  // Never the line itself, which may hold a secret.
};

struct config_deleter {
  void operator()(hlv_config* config) const { hlv_config_destroy(config); }
};
using parsed_config = std::unique_ptr<hlv_config, config_deleter>;

// The sections and variables of a file's text, or the first line that is not one.
std::variant<parsed_config, malformed_line> parse_config(std::string_view text);

// What hlv_config_load2 does, for the host's own families, which load their files under the name
// of the module that a production host would have read them in, so that hooks for it run.
support::config load_config(const std::string& file, const char* module);

// The file read and parsed as load_config reads it, but without running any hook: empty when it
// is missing, invalid when a line is malformed, which is logged.
support::config read_config(const std::string& file);

}  // namespace halvoran
