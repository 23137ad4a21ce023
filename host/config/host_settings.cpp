// halvoran.conf: which listeners are on, and the one manager account.
#include "host/config/host_settings.h"

#include "host/common.h"
#include "host/config/loader.h"

namespace halvoran {
namespace {

// Reads the host's configuration file strictly, driven by a table that ties a section and key to
// the member of host_settings that takes the value. The file is loaded through load_config, so
// hooks registered for it run; then each variable is looked up, checked and stored in file order.
// The first unknown name or bad address ends the reading with false, and members stored before it
// keep their new values.
struct setting {
  const char* section;
  const char* key;
  std::string host_settings::*field;
  bool address;  // "address:port", with a port from 1 to 65535.
};

constexpr setting settings_table[] = {
    {"listen", "pjsip", &host_settings::pjsip_listen, true},
    {"listen", "sip", &host_settings::sip_listen, true},
    {"listen", "manager", &host_settings::manager_listen, true},
    {"manager", "username", &host_settings::manager_username, false},
    {"manager", "secret", &host_settings::manager_secret, false},
};

constexpr const char* file_name = "halvoran.conf";

bool is_address(std::string_view text) {
  // The last colon counts, so that in "[::1]:5060" the port is "5060"; ":5060" has no address and
  // is refused.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::optional<int64_t> port = whole_number(text.substr(colon + 1));
  return port && *port >= 1 && *port <= 65535;
}

const setting* find_setting(std::string_view section, std::string_view key) {
  for (const setting& each : settings_table) {
    if (iequals(each.section, section) && iequals(each.key, key)) return &each;
  }
  return nullptr;
}

}  // namespace

bool read_host_settings(host_settings& settings) {
  const std::string path = settings.config_directory + "/" + file_name;
  const support::config loaded = load_config(path, "halvoran");
  if (loaded.invalid()) return false;  // The loader has named the line.
  if (!loaded) {
    HLV_LOG(HLV_LOG_ERROR, "Unable to read %s\n", path.c_str());
    return false;
  }
  // A setting given twice ends with its later value, and one that the file leaves out keeps what
  // `settings` held on entry.
  for (const support::section section : loaded.sections()) {
    for (const hlv_variable& variable : section.variables()) {
      const setting* const found = find_setting(section.name(), variable.name);
      if (!found) {
        HLV_LOG(HLV_LOG_ERROR, "%s line %d: there is no setting '%s' in [%s]\n", path.c_str(),
                variable.lineno, variable.name, section.name());
        return false;
      }
      // The message below names the setting but not its value.
      if (found->address && !is_address(variable.value)) {
        HLV_LOG(HLV_LOG_ERROR, "%s line %d: '%s' must be address:port\n", path.c_str(),
                variable.lineno, variable.name);
        return false;
      }
      settings.*(found->field) = variable.value;
    }
  }
  return true;
}

}  // namespace halvoran
