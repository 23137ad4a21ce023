#include "users/phone_users/network.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "support/options.h"
#include "users/phone_users/line.h"

namespace zorbel {
namespace {

// The value's leading number as the 32 bits that a phone receives: "-1" is -1.
std::optional<int> unsigned_number(const char* value) {
  const std::optional<int64_t> parsed = leading_number(value);
  if (!parsed) return std::nullopt;
  return static_cast<int>(static_cast<uint32_t>(*parsed));
}

// A priority of 802.1p: 0 to 7, anything else refused.
bool set_qos(int& field, const char* value) {
  const std::optional<int> number = unsigned_number(value);
  if (!number || static_cast<uint32_t>(*number) > 7) return false;
  field = *number;
  return true;
}

bool set_sip_qos(phone_network& network, const char* value) {
  return set_qos(network.sip_qos, value);
}

bool set_rtp_qos(phone_network& network, const char* value) {
  return set_qos(network.rtp_qos, value);
}

// The older name of rtp_qos, which gives way to it.
bool set_network_vlan_qos(phone_network& network, const char* value) {
  KVEX_LOG("network_vlan_qos is deprecated. Use rtp_qos and sip_qos instead.\n");
  if (network.rtp_qos == -1) return set_rtp_qos(network, value);
  KVEX_LOG("rtp_qos already set. Ignoring network_vlan_qos.\n");
  return true;
}

bool set_transport(phone_network& network, const char* value) {
  network.transport = line_transport_parse(value);
  return true;
}

bool set_alternate_transport(phone_network& network, const char* value) {
  network.alternate_transport = line_transport_parse(value);
  return true;
}

// Phones append file names to a prefix, so it ends with a slash.
std::string url_prefix(std::string_view value) {
  std::string prefix(value);
  if (!prefix.empty() && !prefix.ends_with('/')) prefix += '/';
  return prefix;
}

bool set_file_url_prefix(phone_network& network, const char* value) {
  network.file_url_prefix = url_prefix(value);
  return true;
}

bool set_public_firmware_url_prefix(phone_network& network, const char* value) {
  network.public_firmware_url_prefix = url_prefix(value);
  return true;
}

template <int phone_network::*Field>
bool set_number(phone_network& network, const char* value) {
  const std::optional<int> number = unsigned_number(value);
  if (number) network.*Field = *number;
  return number.has_value();
}

constexpr option<phone_network> network_options[] = {
    text("alias", &phone_network::alias),
    text("cidr", &phone_network::cidr),
    text("registration_address", &phone_network::registration_address),
    text("registration_port", &phone_network::registration_port),
    custom("transport", set_transport),
    text("alternate_registration_address", &phone_network::alternate_registration_address),
    text("alternate_registration_port", &phone_network::alternate_registration_port),
    custom("alternate_transport", set_alternate_transport),
    custom("file_url_prefix", set_file_url_prefix),
    custom("public_firmware_url_prefix", set_public_firmware_url_prefix),
    text("ntp_server", &phone_network::ntp_server),
    text("syslog_server", &phone_network::syslog_server),
    text("syslog_port", &phone_network::syslog_port),
    text("syslog_level", &phone_network::syslog_level),
    text("network_vlan_discovery_mode", &phone_network::network_vlan_discovery_mode),
    custom("network_vlan_id", set_number<&phone_network::network_vlan_id>),
    custom("network_vlan_qos", set_network_vlan_qos),
    custom("rtp_qos", set_rtp_qos),
    custom("sip_qos", set_sip_qos),
    custom("sip_dscp", set_number<&phone_network::sip_dscp>),
    custom("rtp_dscp", set_number<&phone_network::rtp_dscp>),
    custom("pc_vlan_id", set_number<&phone_network::pc_vlan_id>),
    custom("pc_qos", set_number<&phone_network::pc_qos>),
    custom("udp_ka_interval", set_number<&phone_network::udp_ka_interval>),
};

}  // namespace

object_store<phone_network>& phone_networks_container() {
  static object_store<phone_network> networks;
  return networks;
}

ref<phone_network> phone_network_create(std::string_view name) {
  auto network = make_object<phone_network>();
  network->name = cut(name, max_name);
  return network;
}

// A long name finds what its section made, cut alike.
ref<phone_network> phone_network_find(std::string_view name) {
  if (name.empty()) return nullptr;
  return phone_networks_container().find(name.substr(0, max_name));
}

void phone_network_reset(phone_network& network) {
  // The name is the container's key, which finds read without this lock: it is not written.
  constexpr std::string phone_network::*texts[] = {
      &phone_network::alias,
      &phone_network::cidr,
      &phone_network::registration_address,
      &phone_network::registration_port,
      &phone_network::alternate_registration_address,
      &phone_network::alternate_registration_port,
      &phone_network::file_url_prefix,
      &phone_network::ntp_server,
      &phone_network::syslog_server,
      &phone_network::syslog_port,
      &phone_network::syslog_level,
      &phone_network::network_vlan_discovery_mode,
      &phone_network::public_firmware_url_prefix,
  };
  constexpr int phone_network::*numbers[] = {
      &phone_network::network_vlan_id, &phone_network::sip_qos,
      &phone_network::rtp_qos,         &phone_network::sip_dscp,
      &phone_network::rtp_dscp,        &phone_network::pc_vlan_id,
      &phone_network::pc_qos,          &phone_network::udp_ka_interval,
      &phone_network::transport,       &phone_network::alternate_transport,
  };
  static const phone_network fresh;
  for (const auto text_field : texts) (network.*text_field).clear();
  for (const auto number : numbers) network.*number = fresh.*number;
  network.delme = false;
}

int set_network_option(const char* option, const char* value, phone_network& network) {
  return apply_option<phone_network>(network_options, network, option, value) ? 0 : -1;
}

void phone_network_process_section(const section& section) {
  ref<phone_network> network = phone_network_find(section.name());
  const bool is_new = !network;
  if (is_new) network = phone_network_create(section.name());

  {
    const object_lock lock(*network);
    // A section starts from a new network in every pass, so a removed option is undone.
    phone_network_reset(*network);
    for (const hlv_variable& variable : section.variables()) {
      if (iequals(variable.name, "type")) continue;
      if (set_network_option(variable.name, variable.value, *network) != 0) {
        KVEX_LOG("Unknown network option '%s'\n", variable.name);
      }
    }
  }
  // Linked after its lock is released: a sweep takes the container's lock before the objects'.
  if (is_new) phone_networks_container().link(*network);
}

}  // namespace zorbel
