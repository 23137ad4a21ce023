// The console's view of one phone, a row a setting. Secrets show only whether they are set.
#include <cstdint>
#include <string>
#include <vector>

#include "module/common.h"
#include "users/phone_users/application.h"
#include "users/phone_users/cli_blocks.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

using shown = std::vector<std::string>;

// One line for each value, the label before it; none for no value.
struct row {
  const char* label;
  shown (*values)(const phone_user& user);
};

std::string or_else(const std::string& value, const char* fallback) {
  return non_empty_or(value, fallback);
}
const char* yes_no(int value) { return value ? "Yes" : "No"; }
const char* set_or_not(const std::string& secret) { return secret.empty() ? "<Not Set>" : "<Set>"; }

// The numbers that the settings keep unsigned are shown signed, so that "not configured" is -1.
int as_signed(uint32_t value) { return static_cast<int>(value); }
std::string number_or(int value, bool use_default, const char* fallback) {
  return use_default ? fallback : std::to_string(value);
}

const char* parking_transfer_word(int type) {
  static constexpr const char* words[] = {"Default", "Attended", "Blind"};
  return type >= 0 && type < 3 ? words[type] : "None";
}

const char* tls_allowed_word(int allowed) {
  if (allowed == -1) return "<Use Default>";
  return allowed ? "Yes" : "No";
}

std::string backlight_timeout_text(uint32_t timeout) {
  const int seconds = as_signed(timeout);
  if (seconds > 0) return format("%d seconds", seconds);
  return seconds == 0 ? "<timeout disabled>" : "<use default>";
}

// From slot 0 up to the first free slot.
shown slot_lines(const phone_user& user) {
  shown lines;
  for (const phone_line_slot& slot : user.lines) {
    if (slot.name.empty()) break;
    lines.push_back(format("%s:  %s", slot.external ? "External Line" : "Line", slot.name.c_str()));
  }
  return lines;
}

// A name that no application has goes to the log instead.
shown application_lines(const phone_user& user) {
  shown lines;
  for (const std::string& name : user.applications) {
    const ref<phone_application> application = phone_application_find(name);
    if (!application) {
      KVEX_LOG("Failed to find application '%s'\n", name.c_str());
      continue;
    }
    const object_lock lock(*application);
    lines.push_back(format("%s, %s", phone_application_kind_word(application->type),
                           application->name.c_str()));
  }
  return lines;
}

template <auto Field>
shown logo(const phone_user& user) {
  return {or_else(user.*Field, "None")};
}

using u = phone_user;

constexpr row phone_rows[] = {
    {"Name: ", [](const u& p) -> shown { return {p.name}; }},
    {"Group Pin:  ", [](const u& p) -> shown { return {set_or_not(p.group_pin)}; }},
    {"Pin:  ", [](const u& p) -> shown { return {set_or_not(p.pin)}; }},
    {"MAC: ", [](const u& p) -> shown { return {or_else(p.mac, "<none>")}; }},
    {"Active Ringtone: ",
     [](const u& p) -> shown { return {or_else(p.active_ringtone, "Zorbel")}; }},
    {"Timezone: ", [](const u& p) -> shown { return {p.timezone}; }},
    {"NTP Resync: ",
     [](const u& p) -> shown {
       return {p.ntp_resync ? std::to_string(p.ntp_resync) : std::string("default")};
     }},
    {"Web UI enabled: ", [](const u& p) -> shown { return {yes_no(p.web_ui_enabled)}; }},
    {"BLF on unused Line keys: ",
     [](const u& p) -> shown { return {yes_no(p.blf_unused_linekeys)}; }},
    {"BLF page return timeout: ",
     [](const u& p) -> shown { return {std::to_string(p.blf_page_return_timeout)}; }},
    {"Recording enabled: ", [](const u& p) -> shown { return {yes_no(p.record_own_calls)}; }},
    {"Use Local Contact Storage: ",
     [](const u& p) -> shown { return {yes_no(p.use_local_storage)}; }},
    {"Parking Extension: ", [](const u& p) -> shown { return {or_else(p.parking_exten, "None")}; }},
    {"T21 Logo File: ", logo<&u::t21_logo_file>},
    {"T23 Logo File: ", logo<&u::t23_logo_file>},
    {"T31 Logo File: ", logo<&u::t31_logo_file>},
    {"T41 Logo File: ", logo<&u::t41_logo_file>},
    {"T42 Logo File: ", logo<&u::t42_logo_file>},
    {"T44 Logo File: ", logo<&u::t44_logo_file>},
    {"T51 Logo File: ", logo<&u::t51_logo_file>},
    {"T61 Logo File: ", logo<&u::t61_logo_file>},
    {"Wallpaper File: ", logo<&u::wallpaper_file>},
    {"Login Password: ", [](const u& p) -> shown { return {set_or_not(p.login_password)}; }},
    {"Accept Local Calls From: ",
     [](const u& p) -> shown { return {or_else(p.accept_local_calls, "None")}; }},
    {"Electronic Hook Switch: ", [](const u& p) -> shown { return {or_else(p.ehs, "None")}; }},
    {"Name Format: ", [](const u& p) -> shown { return {or_else(p.name_format, "None")}; }},
    {"Preferences Locked: ", [](const u& p) -> shown { return {yes_no(p.lock_preferences)}; }},
    {"Logout enabled: ", [](const u& p) -> shown { return {yes_no(p.logout_enabled)}; }},
    {"Parking Transfer Type: ",
     [](const u& p) -> shown { return {parking_transfer_word(p.parking_transfer_type)}; }},
    {"ConfigFile: ",
     [](const u& p) -> shown { return {or_else(p.config_file, "AUTO_GENERATED")}; }},
    {"", slot_lines},
    {"Contacts Display Items: ",
     [](const u& p) -> shown { return {or_else(p.contacts_display_rules, "None")}; }},
    {"Contact: ", [](const u& p) -> shown { return p.contacts; }},
    {"BLF Items: ", [](const u& p) -> shown { return {or_else(p.blf_items, "None")}; }},
    {"Contacts Max Subscriptions: ",
     [](const u& p) -> shown {
       return {
           number_or(p.contacts_max_subscriptions, p.contacts_max_subscriptions == 0, "default")};
     }},
    {"Multicast Page: ", [](const u& p) -> shown { return p.multicastpages; }},
    {"Preferred Firmware: ", [](const u& p) -> shown { return p.firmware; }},
    {"LCD Brightness: ",
     [](const u& p) -> shown {
       return {number_or(as_signed(p.brightness), as_signed(p.brightness) < 0, "<Use Default>")};
     }},
    {"LCD Contrast: ",
     [](const u& p) -> shown {
       return {number_or(as_signed(p.contrast), as_signed(p.contrast) < 0, "<Use Default>")};
     }},
    {"LCD Backlight Dimming: ",
     [](const u& p) -> shown { return {p.dim_backlight ? "On" : "Off"}; }},
    {"LCD Backlight Timeout: ",
     [](const u& p) -> shown { return {backlight_timeout_text(p.backlight_timeout)}; }},
    {"LCD Backlight Dimming Brightness: ",
     [](const u& p) -> shown {
       const int level = as_signed(p.backlight_dim_level);
       return {number_or(level, level < 0, "<Use Default>")};
     }},
    {"Default Font Size: ",
     [](const u& p) -> shown {
       const int size = as_signed(p.default_fontsize);
       return {number_or(size, size < 1, "<Use Default>")};
     }},
    {"Use small clock: ", [](const u& p) -> shown { return {yes_no(p.small_clock)}; }},
    {"Allow insecure ssl: ", [](const u& p) -> shown { return {yes_no(p.allow_insecure_ssl)}; }},
    {"Active Locale: ", [](const u& p) -> shown { return {p.active_locale}; }},
    {"Ringer Volume: ",
     [](const u& p) -> shown {
       const int volume = as_signed(p.ringer_volume);
       return {number_or(volume, volume < 0, "<Use Default>")};
     }},
    {"Speaker Volume: ",
     [](const u& p) -> shown {
       const int volume = as_signed(p.speaker_volume);
       return {number_or(volume, volume == 0, "<Use Default>")};
     }},
    {"Handset Volume: ",
     [](const u& p) -> shown {
       const int volume = as_signed(p.handset_volume);
       return {number_or(volume, volume == 0, "<Use Default>")};
     }},
    {"Headset Volume: ",
     [](const u& p) -> shown {
       const int volume = as_signed(p.headset_volume);
       return {number_or(volume, volume == 0, "<Use Default>")};
     }},
    {"Handset Sidetone dB: ",
     [](const u& p) -> shown {
       const int db = as_signed(p.handset_sidetone_db);
       return db == -1 ? shown{} : shown{std::to_string(db)};
     }},
    {"Headset Sidetone dB: ",
     [](const u& p) -> shown {
       const int db = as_signed(p.headset_sidetone_db);
       return db == -1 ? shown{} : shown{std::to_string(db)};
     }},
    {"Reset Volume levels between calls: ",
     [](const u& p) -> shown { return {yes_no(p.reset_call_volume)}; }},
    {"Headset Answer: ", [](const u& p) -> shown { return {yes_no(p.headset_answer)}; }},
    {"Ring Headset Only: ", [](const u& p) -> shown { return {yes_no(p.ring_headset_only)}; }},
    {"Call Waiting Tone: ", [](const u& p) -> shown { return {yes_no(p.call_waiting_tone)}; }},
    {"LAN Port Mode: ",
     [](const u& p) -> shown { return {or_else(p.lan_port_mode, "<Use Default>")}; }},
    {"PC Port Mode: ",
     [](const u& p) -> shown { return {or_else(p.pc_port_mode, "<Use Default>")}; }},
    {"Application: ", application_lines},
    {"Enable Check Sync: ", [](const u& p) -> shown { return {yes_no(p.enable_check_sync)}; }},
    {"Transport TLS Allowed: ",
     [](const u& p) -> shown { return {tls_allowed_word(p.transport_tls_allowed)}; }},
};

}  // namespace

std::string phone_user_cli_block(const phone_user& user) {
  std::string block;
  for (const row& each : phone_rows) {
    for (const std::string& value : each.values(user)) block += each.label + value + "\n";
  }
  return block + "\n";
}

}  // namespace zorbel
