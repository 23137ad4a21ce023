// The console's views of one line, network, application, alert or multicast page. A line's secret
// shows only whether it is set; a field that is not set says so.
#include "users/phone_users/cli_blocks.h"

#include <string>
#include <variant>

#include "halvoran/presence.h"
#include "module/common.h"
#include "module/res_zorbel_phone.h"
#include "users/phone_translation.h"
#include "users/phone_users/application.h"
#include "users/phone_users/line.h"
#include "users/phone_users/network.h"
#include "users/phone_users/store.h"

namespace zorbel {
namespace {

std::string not_set_or(const std::string& value) { return non_empty_or(value, "<Not Set>"); }

// A transport that is out of range reads as none, rather than past the table.
const char* transport_word(int transport) {
  return phone_line_transport_type[transport >= 0 && transport < 4 ? transport : 0];
}

// One line a field, the label before it.
template <class T>
struct row {
  const char* label;
  std::string (*value)(const T& object);
};

template <class T, size_t N>
std::string rows_text(const row<T> (&rows)[N], const T& object) {
  std::string text;
  for (const row<T>& each : rows) text += each.label + each.value(object) + "\n";
  return text;
}

using net = phone_network;

// The alternate registration and the syslog level stay out of the console.
constexpr row<net> network_rows[] = {
    {"Name: ", [](const net& n) { return n.name; }},
    {"Alias: ", [](const net& n) { return not_set_or(n.alias); }},
    {"CIDR: ", [](const net& n) { return not_set_or(n.cidr); }},
    {"Registration Address: ", [](const net& n) { return not_set_or(n.registration_address); }},
    {"Registration Port: ", [](const net& n) { return not_set_or(n.registration_port); }},
    {"Transport: ", [](const net& n) { return std::string(transport_word(n.transport)); }},
    {"File URL Prefix: ", [](const net& n) { return not_set_or(n.file_url_prefix); }},
    {"Public Firmware URL Prefix: ",
     [](const net& n) { return non_empty_or(n.public_firmware_url_prefix, "<Use Default>"); }},
    {"NTP Server: ", [](const net& n) { return not_set_or(n.ntp_server); }},
    {"syslog Server: ", [](const net& n) { return not_set_or(n.syslog_server); }},
    {"syslog Port: ", [](const net& n) { return not_set_or(n.syslog_port); }},
    {"Network VLAN Discovery Mode: ",
     [](const net& n) { return not_set_or(n.network_vlan_discovery_mode); }},
    {"Network VLAN ID: ", [](const net& n) { return std::to_string(n.network_vlan_id); }},
    {"PC VLAN ID: ", [](const net& n) { return std::to_string(n.pc_vlan_id); }},
    {"SIP Quality of Service Level: ", [](const net& n) { return std::to_string(n.sip_qos); }},
    // What the phone is given when it is not set.
    {"RTP Quality of Service Level: ",
     [](const net& n) { return std::to_string(n.rtp_qos == -1 ? 6 : n.rtp_qos); }},
    {"PC Quality of Service Level: ", [](const net& n) { return std::to_string(n.pc_qos); }},
    {"SIP DSCP: ", [](const net& n) { return std::to_string(n.sip_dscp); }},
    {"RTP DSCP: ", [](const net& n) { return std::to_string(n.rtp_dscp); }},
    {"UDP Keep Alive Interval: ", [](const net& n) { return std::to_string(n.udp_ka_interval); }},
};

constexpr row<phone_alert> alert_rows[] = {
    {"Name: ", [](const phone_alert& a) { return a.name; }},
    {"Alert Info: ", [](const phone_alert& a) { return not_set_or(a.alert_info); }},
    {"Ring Type: ", [](const phone_alert& a) { return not_set_or(a.ring_type); }},
    {"Ring Tone: ", [](const phone_alert& a) { return not_set_or(a.ringtone); }},
};

constexpr row<phone_page> page_rows[] = {
    {"Name: ", [](const phone_page& p) { return p.name; }},
    {"Alias: ", [](const phone_page& p) { return not_set_or(p.alias); }},
    {"Address: ", [](const phone_page& p) { return not_set_or(p.address); }},
    {"Port: ", [](const phone_page& p) { return not_set_or(p.port); }},
    {"Priority: ", [](const phone_page& p) { return not_set_or(p.priority); }},
    {"Interrupt: ", [](const phone_page& p) { return not_set_or(p.interrupt); }},
};

using line = phone_line;

constexpr row<line> line_head_rows[] = {
    {"Name: ", [](const line& l) { return l.name; }},
    {"Type: ",
     [](const line& l) { return std::string(l.external ? "External Line" : "Internal Line"); }},
    {"Dialable Extension: ", [](const line& l) { return non_empty_or(l.exten, l.name); }},
    {"Context: ", [](const line& l) { return l.context; }},
    {"Subscribe Context: ", [](const line& l) { return l.hint_context; }},
    {"Transport: ", [](const line& l) { return std::string(transport_word(l.transport)); }},
    {"Digitmap: ", [](const line& l) { return l.digit_map; }},
    {"Line Label: ", [](const line& l) { return l.line_label; }},
    {"Mailbox: ", [](const line& l) { return l.mailbox; }},
    {"PLAR Number: ", [](const line& l) { return l.plar_number; }},
};

// Shown only for a line that registers at a server of its own.
constexpr row<line> line_server_rows[] = {
    {"SIP Secret: ",
     [](const line& l) { return std::string(l.secret.empty() ? "<not set>" : "<set>"); }},
    {"Server Address: ", [](const line& l) { return l.server_address; }},
    {"Server Port: ", [](const line& l) { return l.server_port; }},
    {"Transport: ", [](const line& l) { return std::string(transport_word(l.transport)); }},
    {"Media Encryption: ", [](const line& l) { return l.media_encryption; }},
    {"Secondary Server Address: ", [](const line& l) { return l.secondary_server_address; }},
    {"Secondary Server Port: ", [](const line& l) { return l.secondary_server_port; }},
    {"Secondary Server Transport: ",
     [](const line& l) { return std::string(transport_word(l.secondary_server_transport)); }},
    {"Secondary Media Encryption: ", [](const line& l) { return l.secondary_media_encryption; }},
    {"AuthName: ", [](const line& l) { return l.authname; }},
    {"UserID: ", [](const line& l) { return l.userid; }},
    {"Register: ", [](const line& l) { return std::string(l.no_register ? "NO" : "YES"); }},
};

constexpr row<line> line_tail_rows[] = {
    {"First Name: ", [](const line& l) { return l.first_name; }},
    {"Last Name: ", [](const line& l) { return l.last_name; }},
    {"Location: ", [](const line& l) { return l.location; }},
    {"Title: ", [](const line& l) { return l.title; }},
};

// The registration numbers are shown only when they are set.
struct line_number {
  const char* label;
  uint32_t phone_line::*field;
};
constexpr line_number line_numbers[] = {
    {"Re-registration: ", &phone_line::reregistration_timeout},
    {"Registration Retry Interval: ", &phone_line::registration_retry_interval},
    {"Registration Max Retries: ", &phone_line::registration_max_retries},
};

const char* yes_no(bool value) { return value ? "Yes" : "No"; }

std::string queue_block(const phone_application_queue& queue) {
  static constexpr const char* permissions[] = {"Status", "Overview", "Details"};
  const char* const permission =
      queue.permission >= 0 && queue.permission < 3 ? permissions[queue.permission] : "<Invalid>";
  return "Queue Application\n-----------------\n" + format("Queue: %s\n", queue.queue.c_str()) +
         format("Member Name: %s\n", queue.membername.c_str()) +
         format("Location: %s\n", not_set_or(queue.location).c_str()) +
         format("Member: %s\n", queue.member ? "yes" : "no") +
         format("Permission: %s\n", permission) +
         format("Login Extension: %s\n", not_set_or(queue.login_exten).c_str()) +
         format("Logout Extension: %s\n", not_set_or(queue.logout_exten).c_str());
}

std::string status_block(const phone_application_status& status) {
  static constexpr const char* send486_words[] = {"<Not Set>", "No", "Yes"};
  const char* const send486 =
      status.send486 >= 0 && status.send486 < 3 ? send486_words[status.send486] : "<Invalid>";
  std::string block =
      "Status Application\n-------------------\n" +
      format("Status: %s\n", hlv_presence_state2str(static_cast<hlv_presence>(status.status))) +
      format("Send486: %s\n", send486);
  if (!status.substatus.empty()) block += "Substatuses:\n";
  for (const std::string& substatus : status.substatus) {
    block += format("    %s\n", substatus.c_str());
  }
  return block;
}

std::string parking_block(const phone_application_parking& parking) {
  std::string block = "Parking Application\n--------------------\n";
  if (parking.parkinglots.empty()) return block + "No Parkinglots specified\n";
  block += "Parkinglots:\n";
  for (const std::string& lot : parking.parkinglots) block += format("    %s\n", lot.c_str());
  return block;
}

std::string voicemail_block(const phone_application_voicemail& voicemail) {
  std::string block = "Visual Voicemail Application\n----------------------------\n" +
                      format("Require password: %s\n", yes_no(voicemail.require_password)) +
                      "Folder Translations:\n";
  if (!voicemail.translation) return block + "    None\n";
  // A table never changes once made, so it is read without a lock.
  for (const auto& [from, to] : voicemail.translation->entries) {
    block += format("    %s ==> %s\n", from.c_str(), to.c_str());
  }
  return block;
}

std::string custom_block(const phone_application_custom& custom) {
  std::string block = "Custom Application\n------------------\n" +
                      format("Name: %s\n", custom.name.c_str()) +
                      format("File Name: %s\n", custom.filename.c_str()) +
                      format("MD5 Sum: %s\n", custom.md5.c_str()) +
                      format("Autostart: %s\n", yes_no(custom.autostart)) +
                      format("Idle Screen Softkey: %s\n", yes_no(custom.idlescreen_softkey));
  if (!custom.options.empty()) block += "Custom Application Specific Settings:\n";
  for (const auto& [name, value] : custom.options) {
    block += format("    %s: %s\n", name.c_str(), value.c_str());
  }
  return block;
}

struct kind_block {
  std::string operator()(std::monostate) const { return ""; }
  std::string operator()(const phone_application_queue& s) const { return queue_block(s); }
  std::string operator()(const phone_application_status& s) const { return status_block(s); }
  std::string operator()(const phone_application_parking& s) const { return parking_block(s); }
  std::string operator()(const phone_application_voicemail& s) const { return voicemail_block(s); }
  std::string operator()(const phone_application_custom& s) const { return custom_block(s); }
};

}  // namespace

const char* phone_application_kind_word(int type) {
  static constexpr const char* words[] = {"Queue", "Status", "Parking", "Voicemail", "Custom"};
  return type >= 0 && type < 5 ? words[type] : "";
}

std::string phone_network_cli_block(const phone_network& network) {
  return rows_text(network_rows, network) + "\n";
}

std::string phone_line_cli_block(const phone_line& line) {
  std::string block = rows_text(line_head_rows, line);
  for (const auto& [label, field] : line_numbers) {
    // Signed, so that a wrapped negative value reads as one.
    if (line.*field != 0) block += label + std::to_string(static_cast<int>(line.*field)) + "\n";
  }
  if (!line.server_address.empty()) block += rows_text(line_server_rows, line);
  return block + rows_text(line_tail_rows, line) + "\n";
}

std::string phone_application_cli_block(const phone_application& application) {
  return application.name + "\n" + std::visit(kind_block{}, application.settings);
}

std::string phone_alert_cli_block(const phone_alert& alert) {
  return rows_text(alert_rows, alert) + "\n";
}

std::string phone_page_cli_block(const phone_page& page) {
  return rows_text(page_rows, page) + "\n";
}

}  // namespace zorbel
