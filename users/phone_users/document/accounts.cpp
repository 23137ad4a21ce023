// The end of the configuration document: the parking and voicemail applications of an internal
// primary line with the events that open them, the SIP accounts of the phone's lines, and the
// smart BLF item lists.
//
// Each line and network is copied under its own lock and written from the copy, so no two of
// those locks are ever held together: the document's sections would otherwise take them in
// opposite orders.
#include <string>

#include "module/res_zorbel_phone.h"
#include "users/phone_users/application.h"
#include "users/phone_users/document/document.h"
#include "users/phone_users/line.h"
#include "users/phone_users/network.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

template <class T>
T copy_of(const T& object) {
  const object_lock lock(object);
  return object;
}

std::vector<phone_network> networks_of(const document_build& build) {
  std::vector<phone_network> networks;
  for (const ref<phone_network>& network : build.networks) networks.push_back(copy_of(*network));
  return networks;
}

const char* transport_name(int transport) {
  return phone_line_transport_string[transport >= 0 && transport < 4 ? transport : 0];
}

// `name="value"` and what follows it, for values that keep their full escaping.
std::string account_attribute(const char* name, std::string_view value, const char* after) {
  return format("%s=\"%s\"%s", name, xml_account_value(value).c_str(), after);
}

// What ends a host element: the line's registration timers, each only when set.
std::string host_options(const phone_line& line, const std::string& media_encryption) {
  std::string options;
  if (!media_encryption.empty()) {
    options += "media_encryption=\"" + xml_value(media_encryption) + "\" ";
  }
  constexpr struct {
    const char* name;
    uint32_t phone_line::*value;
  } timers[] = {
      {"reregister", &phone_line::reregistration_timeout},
      {"retry", &phone_line::registration_retry_interval},
      {"num_retries", &phone_line::registration_max_retries},
  };
  for (const auto& timer : timers) {
    if (line.*timer.value != 0) options += format("%s=\"%u\" ", timer.name, line.*timer.value);
  }
  return options + "/>\n";
}

std::string host_element(const char* element, std::string_view server, std::string_view port,
                         int transport, const phone_line& line,
                         const std::string& media_encryption) {
  return format("<%s ", element) + account_attribute("server", server, " ") +
         account_attribute("port", port, " ") +
         format("transport=\"%s\" ", transport_name(transport)) +
         host_options(line, media_encryption);
}

std::string outbound_proxy(const phone_line& line) {
  if (line.outboundproxy_address.empty()) return "";
  return account_attribute("outbound_proxy", line.outboundproxy_address, "\n") +
         account_attribute("outbound_port", non_empty_or(line.outboundproxy_port, "5060"), "\n");
}

// The person and kind of line that a phone shows for an account.
std::string identity(const phone_line& line, const char* type) {
  return account_attribute("display", line.name, "\n") +
         account_attribute("first_name", line.first_name, "\n") +
         account_attribute("last_name", line.last_name, "\n") +
         account_attribute("title", line.title, "\n") + "status=\"1\"\n" +
         format("type=\"%s\"\n", type) + "type_display=\"SIP Extension\"\n" +
         account_attribute("location", line.location, "\n");
}

std::string server_uuid_attribute(const document_build& build) {
  if (build.server_uuid.empty()) return "";
  return "server_uuid=\"" + xml_value(build.server_uuid) + "\" ";
}

// Which transfer the phone makes into a parking lot, by parking_transfer_type.
std::string blind_transfer_setting(int parking_transfer_type) {
  constexpr struct {
    int type;
    const char* blind;
  } settings[] = {{1, "0"}, {2, "1"}};
  for (const auto& setting : settings) {
    if (setting.type == parking_transfer_type) {
      return format("<setting id=\"parking_lot_enable_blind_transfer\" value=\"%s\" />\n",
                    setting.blind);
    }
  }
  return "";
}

// The account through which the parking and voicemail applications reach the server.
std::string primary_line_account(const document_build& build, const phone_line& line,
                                 const phone_network& network) {
  return "<account " + server_uuid_attribute(build) +
         account_attribute("account_id", line.name, " ") +
         account_attribute("username", build.user.name, " ") +
         account_attribute("password", build.user.pin, " ") + "appserver=\"zasp://" +
         xml_value(network.registration_address) + "/json\" apiformat=\"json\" />\n";
}

bool voicemail_requires_password(phone_user& user) {
  const ref<phone_application> application =
      phone_user_get_application_settings(user, application_voicemail);
  if (!application) return false;
  const object_lock lock(*application);
  const auto* settings = application->settings_as<phone_application_voicemail>();
  return settings && settings->require_password != 0;
}

std::string external_account(const phone_line& line, const phone_network& network, int index) {
  std::string out = "<account \nnetwork_id=\"" + xml_value(network.name) + "\"\n" +
                    format("index=\"%d\"\n", index) + "visual_voicemail=\"0\"\n" + "voicemail=\"" +
                    xml_value(line.voicemail_uri) + "\"\n";
  const std::string userid = non_empty_or(line.userid, line.name);
  out += account_attribute("username", userid, "\n") +
         account_attribute("authname", non_empty_or(line.authname, userid), "\n") +
         account_attribute("caller_id", line.callerid, "\n") +
         account_attribute("line_label",
                           non_empty_or(line.line_label, non_empty_or(line.exten, userid)), "\n") +
         account_attribute("password", line.secret, "\n") +
         account_attribute("passcode", line.secret, "\n") +
         account_attribute("number", non_empty_or(line.exten, line.name), "\n") +
         account_attribute("dial_plan", line.digit_map, "\n") + identity(line, "sip | external") +
         outbound_proxy(line) + format("register=\"%d\" ", line.no_register ? 0 : 1) +
         account_attribute("plar_number", line.plar_number, "\n") + ">\n" +
         host_element("host_primary", line.server_address, line.server_port, line.transport, line,
                      line.media_encryption);
  if (!line.secondary_server_address.empty()) {
    out += host_element("host_alternate", line.secondary_server_address, line.secondary_server_port,
                        line.secondary_server_transport, line, line.secondary_media_encryption);
  }
  return out + "<setting id=\"parking_lot_extension\" value=\"\" />\n</account>\n";
}

std::string internal_account(const document_build& build, const phone_line& line,
                             const phone_network& network, int index) {
  const phone_user& user = build.user;
  std::string out = "<account \n" + server_uuid_attribute(build) + "network_id=\"" +
                    xml_value(network.name) + "\"\n" + format("index=\"%d\"\n", index);
  // Visual voicemail belongs to the phone's first account only.
  if (index == 0 && !line.voicemail_uri.empty()) {
    out += "visual_voicemail=\"0\"\nvoicemail=\"" + xml_value(line.voicemail_uri) + "\"\n";
  } else if (index == 0 && !line.mailbox.empty()) {
    out += "visual_voicemail=\"1\"\n";
  }
  out += account_attribute("account_id", line.name, "\n") +
         account_attribute("username", line.name, "\n") +
         account_attribute("password", line.secret, "\n") +
         account_attribute("passcode", line.secret, "\n") +
         account_attribute("caller_id", line.callerid, "\n") +
         account_attribute("number", line.name, "\n") +
         account_attribute("server", network.registration_address, "\n") +
         account_attribute("dial_plan", line.digit_map, "\n") + identity(line, "sip") +
         account_attribute("authname", non_empty_or(line.authname, line.name), "\n") +
         account_attribute("line_label", non_empty_or(line.line_label, line.name), "\n") +
         "subscription_extension=\"auto_hint_" + xml_account_value(line.name) + "\"\n" +
         outbound_proxy(line) + account_attribute("plar_number", line.plar_number, "\n") +
         format("register=\"%d\">\n", line.no_register ? 0 : 1) +
         host_element("host_primary", network.registration_address, network.registration_port,
                      line.transport != 0 ? line.transport : network.transport, line,
                      line.media_encryption);
  if (!network.alternate_registration_address.empty()) {
    out += host_element("host_alternate", network.alternate_registration_address,
                        network.alternate_registration_port,
                        line.secondary_server_transport != 0 ? line.secondary_server_transport
                                                             : network.alternate_transport,
                        line, line.secondary_media_encryption);
  }
  if (!user.parking_exten.empty()) {
    out += "<setting id=\"parking_lot_extension\" value=\"" + xml_value(user.parking_exten) +
           "\" />\n" + blind_transfer_setting(user.parking_transfer_type);
  }
  return out +
         format("<permission id=\"use_voicemail\" value=\"%d\" />\n",
                line.mailbox.empty() ? 0 : 1) +
         format("<permission id=\"send_to_voicemail\" value=\"%d\" />\n", user.send_to_vm ? 1 : 0) +
         format("<permission id=\"record_own_calls\" value=\"%d\" />\n",
                user.record_own_calls ? 1 : 0) +
         "</account>\n";
}

}  // namespace

void write_parking_and_voicemail(document_build& build) {
  if (!build.primary) return;
  const phone_line line = copy_of(*build.primary);
  if (line.external) return;
  const phone_user& user = build.user;
  const bool require_password = voicemail_requires_password(build.user);
  for (const phone_network& network : networks_of(build)) {
    const std::string network_id = xml_value(network.name);
    if (user.show_call_parking) {
      build.out += "<appconfig id=\"parking\" network_id=\"" + network_id + "\">\n" +
                   primary_line_account(build, line, network) + "<auto_start />\n</appconfig>\n";
    }
    if (!line.mailbox.empty() && line.voicemail_uri.empty()) {
      build.out += "<appconfig id=\"voicemail\" network_id=\"" + network_id + "\">\n" +
                   primary_line_account(build, line, network);
      if (require_password) build.out += "<settings require_password=\"1\"/>\n";
      build.out += "</appconfig>\n";
    }
  }
  build.out += "<events><event id=\"zorbel.incomingCall.voicemail\" action=\"app\" />";
  if (user.show_call_parking) {
    build.out += "<event id=\"zorbel.parkingLot.parked\" action=\"app\" />";
  }
  build.out += "</events>\n";
}

void write_accounts(document_build& build) {
  build.out += "<accounts>\n";
  const std::vector<phone_network> networks = networks_of(build);
  int index = 0;
  for (const phone_line_slot& slot : build.user.lines) {
    if (slot.name.empty()) continue;
    const auto found = ref<phone_line>::adopt(phone_line_find(slot.name.c_str()));
    if (!found) continue;
    for (const phone_network& network : networks) {
      const phone_line line = copy_of(*found);
      if (slot.external) {
        build.out += external_account(line, network, index);
      } else {
        // A phone that shows the line expects it to have a presence.
        phone_line_default_custom_presence(line.name);
        build.out += internal_account(build, line, network, index);
      }
    }
    ++index;
  }
  build.out += "</accounts>\n";
}

void write_smart_blf(document_build& build) {
  build.out += "<smart_blf>\n";
  const std::string& items = build.user.blf_items;
  for (const phone_network& network : networks_of(build)) {
    if (items.empty() || network.file_url_prefix.empty()) continue;
    build.out += "<blf_items url=\"" + xml_value(remote_url(network.file_url_prefix, items)) +
                 "\" network_id=\"" + xml_value(network.name) + "\"/>\n";
  }
  build.out += "</smart_blf>\n";
}

}  // namespace zorbel
