/*
 * Turns the section "general" into a settings record and swaps it in under one lock. Loading fills
 * a fresh draft line by line through the option table, then passes it to install, which moves the
 * PJSIP message routing and replaces the shared record, so a reader keeps the record it fetched.
 * The SIP context is kept outside the record because a separate call sets it, yet it shares the
 * lock and the routing step. Unloading clears both.
 */
#include "module/phone_config.h"

#include <mutex>

#include "halvoran/options.h"
#include "module/common.h"
#include "module/phone_message/routing.h"
#include "module/phone_utils.h"
#include "support/config.h"
#include "support/options.h"

namespace zorbel {
namespace {

constexpr size_t max_address = 511;
constexpr size_t max_path = 4095;
constexpr size_t max_port = 9;

// Guards the two below. No other lock of the module is taken under it.
std::mutex module_cfg_lock;
std::shared_ptr<const phone_settings> module_cfg;
std::string sip_message_context;

// The settings while their section is being read.
struct draft : phone_settings {
  // The port has a non-empty default, so emptiness cannot show whether the file set it; this flag
  // does.
  bool mdns_port_given = false;
};

bool set_mdns_port(draft& settings, const char* value) {
  settings.mdns_port = cut(value, max_port);
  settings.mdns_port_given = true;
  return true;
}

bool set_registration_address(draft& settings, const char* value) {
  settings.registration_address = cut(value, max_address);
  // Fills the mDNS address only while that is empty, so an explicit mdns_address wins in either
  // order: read earlier it is left alone, read later it overwrites this copy.
  if (settings.mdns_address.empty()) settings.mdns_address = settings.registration_address;
  return true;
}

bool set_registration_port(draft& settings, const char* value) {
  settings.registration_port = cut(value, max_port);
  // The mDNS port follows this one unless it was given. With registration_port 5070 alone both
  // become 5070; with mdns_port 5062 anywhere in the section, the mDNS port ends as 5062.
  if (!settings.mdns_port_given) settings.mdns_port = settings.registration_port;
  return true;
}

bool set_userlist_auth(draft& settings, const char* value) {
  if (iequals(value, "disabled")) settings.auth_flags &= ~auth_userlist_configpass;
  if (iequals(value, "globalpin")) settings.auth_flags |= auth_userlist_configpass;
  return true;
}

// Several lines add up.
bool set_config_auth(draft& settings, const char* value) {
  // Only "mac" clears a bit, so the order of lines counts: from the default 0x1, "mac" then "pin"
  // gives 0x8 and then 0xb, while "pin" then "mac" gives 0x3 and then 0xa.
  static constexpr struct {
    const char* name;
    unsigned sets;
    unsigned clears = 0;
  } modes[] = {
      {"mac_pin", auth_mac | auth_user | auth_pass},
      {"mac_globalpin", auth_mac | auth_user | auth_configpass},
      {"mac", auth_mac, auth_user},
      {"pin", auth_user | auth_pass},
      {"globalpin", auth_user | auth_configpass},
      {"disabled", auth_user},
  };
  for (const auto& mode : modes) {
    if (iequals(value, mode.name)) {
      settings.auth_flags = (settings.auth_flags & ~mode.clears) | mode.sets;
    }
  }
  return true;
}

bool set_firmware_package_directory(draft& settings, const char* value) {
  std::string directory = value;
  if (!directory.ends_with('/')) directory += '/';
  settings.firmware_package_directory = cut(directory, max_path);
  settings.firmware_config_file = cut(directory + "zorbel_phones_firmware.conf", max_path);
  return true;
}

int thread_count(const char* name, const char* value, int fallback) {
  const auto count = static_cast<int>(leading_number(value).value_or(0));
  if (count >= 1) return count;
  KVEX_LOG("%s must be numerical value >= 1. Forcing to default value (%d).\n", name, fallback);
  return fallback;
}

bool set_initial_threads(draft& settings, const char* value) {
  // The fallback comes from a fresh record, so a bad line restores the built-in 1 and not a value
  // from an earlier line.
  settings.transaction_initial_threads = thread_count("transaction_initial_threads", value,
                                                      phone_settings().transaction_initial_threads);
  return true;
}

bool set_max_threads(draft& settings, const char* value) {
  settings.transaction_max_threads =
      thread_count("transaction_max_threads", value, phone_settings().transaction_max_threads);
  return true;
}

// Unlike the thread counts, a bad value keeps what stood before: the default 5, or the number of
// an earlier line.
bool set_message_delay(draft& settings, const char* value) {
  if (const std::optional<unsigned> delay = phone_utils_str_to_uint(value)) {
    settings.message_delay = *delay;
  } else {
    HLV_LOG(HLV_LOG_ERROR,
            "Invalid value '%s' - '%s' must be an an integer greater or equal to zero\n", value,
            "message_delay");
  }
  return true;
}

template <std::string phone_settings::*Field>
bool set_path(draft& settings, const char* value) {
  // An empty value stays empty, which means unset, and an absolute path is taken as it is; only a
  // relative one gets the host's directory in front.
  const bool relative = *value != '\0' && *value != '/';
  settings.*Field = relative ? format("%s/%s", hlv_var_directory(), value) : value;
  return true;
}

constexpr option<draft> general_options[] = {
    text("globalpin", &draft::globalpin, 255),
    text("mdns_address", &draft::mdns_address, max_address),
    text("mdns_transport", &draft::mdns_transport, 9),
    text("service_name", &draft::service_name, 127),
    text("server_uuid", &draft::server_uuid, 511),
    text("pjsip_message_context", &draft::pjsip_message_context, 79),
    text("file_directory", &draft::file_directory, max_path),
    text("firmware_url_prefix", &draft::firmware_url_prefix, max_path),
    custom("mdns_port", set_mdns_port),
    custom("registration_address", set_registration_address),
    custom("registration_port", set_registration_port),
    yes_no("service_discovery_enabled", &draft::service_discovery_enabled),
    custom("userlist_auth", set_userlist_auth),
    custom("config_auth", set_config_auth),
    custom("firmware_package_directory", set_firmware_package_directory),
    custom("transaction_max_threads", set_max_threads),
    custom("transaction_initial_threads", set_initial_threads),
    custom("message_delay", set_message_delay),
    custom("trust_certificate", set_path<&phone_settings::trust_certificate>),
    custom("server_certificate", set_path<&phone_settings::server_certificate>),
    text("session_store_passphrase", &draft::session_store_passphrase),
    text("public_firmware_url_base", &draft::public_firmware_url_base),
};

std::shared_ptr<const phone_settings> read_settings(const config& file) {
  auto settings = std::make_shared<draft>();
  // This default depends on the running host, so it is set here and not in the struct; a
  // file_directory line read below replaces it.
  settings->file_directory = format("%s/zorbel_phones", hlv_var_directory());
  if (const std::optional<section> general = file.find("general")) {
    for (const hlv_variable& variable : general->variables()) {
      if (!apply_option(general_options, *settings, variable.name, variable.value)) {
        KVEX_LOG("Unknown configuration parameter '%s'\n", variable.name);
      }
    }
  }
  // The shared pointer was made for a draft and destroys it as one, though phone_settings has no
  // virtual destructor.
  return settings;
}

void move_routing(const std::string& from, const std::string& to, const char* tech) {
  if (from == to) return;
  if (!from.empty()) msg_destroy_dialplan_routing(from);
  if (!to.empty()) msg_build_dialplan_routing(to, tech);
}

void install(std::shared_ptr<const phone_settings> settings) {
  const std::scoped_lock lock(module_cfg_lock);
  // The old context is read from the current record, so this comes before the swap. A null record
  // counts as an empty context.
  move_routing(module_cfg ? module_cfg->pjsip_message_context : "",
               settings ? settings->pjsip_message_context : "", "pjsip");
  module_cfg = std::move(settings);
}

}  // namespace

int load_phone_config() {
  const config file = config::load(phone_config_file, phone_module_name);
  if (!file) {
    KVEX_LOG("'%s' is %s.\n", phone_config_file, file.invalid() ? "invalid" : "missing");
    return -1;
  }
  // The file is read and parsed before the lock is taken, and a failed load has returned by now
  // with the old record still in force.
  install(read_settings(file));
  return 0;
}

void phone_config_unload() {
  install(nullptr);
  phone_config_set_sip_message_context("");
}

std::shared_ptr<const phone_settings> phone_config_get() {
  const std::scoped_lock lock(module_cfg_lock);
  // Without a loaded record the caller gets plain defaults, in which file_directory is empty, as
  // only read_settings fills it.
  return module_cfg ? module_cfg : std::make_shared<phone_settings>();
}

std::string phone_config_sip_message_context() {
  const std::scoped_lock lock(module_cfg_lock);
  return sip_message_context;
}

void phone_config_set_sip_message_context(const std::string& context) {
  const std::scoped_lock lock(module_cfg_lock);
  move_routing(sip_message_context, context, "sip");
  sip_message_context = context;
}

}  // namespace zorbel
