#include "module/phone_cli.h"

#include <optional>

#include "module/common.h"
#include "module/phone_config.h"
#include "module/res_zorbel_phone.h"
#include "support/cli.h"

namespace zorbel {
namespace {

std::string config_auth_text(unsigned flags) {
  std::string words;
  if (flags & auth_mac) words += "mac ";
  if (flags & auth_pass) words += "pin";
  if (flags & auth_configpass) words += "globalpin";
  return non_empty_or(words, "disabled");
}

void handle_cli_show_settings(cli_call& call) {
  const auto settings = phone_config_get();
  const auto or_not_set = [](const std::string& value) { return non_empty_or(value, "<Not Set>"); };
  const std::pair<const char*, std::string> lines[] = {
      {"Server UUID", or_not_set(settings->server_uuid)},
      {"GlobalPin", settings->globalpin.empty() ? "<Not Set>" : "<Set>"},
      {"Service Discovery", settings->service_discovery_enabled ? "Enabled" : "Disabled"},
      {"Service Disc. Name", settings->service_name},
      {"Service Disc. Addr", or_not_set(settings->mdns_address)},
      {"Service Disc. Port", settings->mdns_port},
      {"Userlist Authentication",
       settings->auth_flags & auth_userlist_configpass ? "globalpin" : "disabled"},
      {"Config Authentication", config_auth_text(settings->auth_flags)},
      {"Firmware Package Directory", or_not_set(settings->firmware_package_directory)},
      {"File Directory", settings->file_directory},
      {"PJSIP message context", settings->pjsip_message_context},
      {"Message Delay", format("%u ms", settings->message_delay)},
  };
  call.print("---- Zorbel Phone Module Global Settings ---- \n");
  for (const auto& [label, value] : lines) call.print("%s: %s\n", label, value.c_str());
}

void handle_cli_show_version(cli_call& call) {
  call.print("Zorbel Phone Module for Halvoran Version 15.0_3.4.10\n");
}

constexpr cli_command commands[] = {
    {"zorbel_phones show settings", "Usage zorbel_phones show settings\n",
     handle_cli_show_settings},
    {"zorbel_phones show version",
     "Usage: zorbel_phones show version\n"
     "       Displays Zorbel Phone Module for Halvoran version\n",
     handle_cli_show_version},
};

std::optional<cli_table> registered;

}  // namespace

void phone_cli_register() { registered.emplace(commands, phone_module_self()); }

void phone_cli_unregister() { registered.reset(); }

}  // namespace zorbel
