// The section "general" of res_zorbel_phone.conf. Any thread may read the settings; only the life
// cycle loads and unloads them.
#pragma once

#include <memory>
#include <string>

namespace zorbel {

// What a phone must present. The values are stored with sessions and must not change.
enum auth_flag : unsigned {
  auth_user = 0x1,
  auth_pass = 0x2,                  // The phone's own PIN.
  auth_configpass = 0x4,            // The global PIN, or the phone's group PIN.
  auth_mac = 0x8,                   // The MAC address configured for the phone.
  auth_userlist_configpass = 0x10,  // A global or group PIN before the user list is shown.
};

struct phone_settings {
  unsigned auth_flags = auth_user;
  bool service_discovery_enabled = true;
  int transaction_initial_threads = 1;
  int transaction_max_threads = 4;
  unsigned message_delay = 5;  // Milliseconds between the chunks of a message.
  std::string globalpin;
  std::string mdns_address;
  std::string mdns_port = "5060";
  std::string mdns_transport;
  std::string service_name = "Zorbel Phone Config Server";
  std::string pjsip_message_context = "kvex_pjsip_message_context";
  std::string file_directory;
  std::string firmware_config_file;
  std::string firmware_package_directory;
  std::string server_uuid;
  std::string registration_address;
  std::string registration_port = "5060";
  std::string firmware_url_prefix;

  // Absolute paths, or empty when unset.
  std::string trust_certificate;
  std::string server_certificate;

  std::string session_store_passphrase;
  std::string public_firmware_url_base = "https://firmware.zorbel.invalid/";
};

// Reads the file, and moves the PJSIP message routing when its context has changed. -1 when the
// file is missing or invalid, which leaves the settings as they were.
int load_phone_config();

// Forgets the settings, and removes the message routing of both stacks.
void phone_config_unload();

// The settings in force; never null. A reload replaces the record and leaves this one unchanged.
std::shared_ptr<const phone_settings> phone_config_get();

// The out-of-call message context of the SIP channel driver, which the configuration pass takes
// from sip.conf. Setting another one moves that driver's message routing.
std::string phone_config_sip_message_context();
void phone_config_set_sip_message_context(const std::string& context);

}  // namespace zorbel
