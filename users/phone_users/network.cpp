/*
 * Turns the variables of a network section into the fields of a phone_network and keeps the store
 * of those networks. A table ties each option name to a field or to a setter that converts or
 * checks the text, and set_network_option applies it, both for whole sections here and for single
 * settings that a phone section makes on its own network. Sections are read inside a configuration
 * pass, after mark_all has marked the networks and before sweep_all drops those still marked.
 * Reading one clears its mark through the reset, so a network that nothing describes any more
 * goes.
 */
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
  // The cast to uint32_t keeps the low 32 bits, so "4294967295" and "-1" both end as -1.
  return static_cast<int>(static_cast<uint32_t>(*parsed));
}

// A priority of 802.1p: 0 to 7, anything else refused.
template <int phone_network::*Field>
bool set_qos(phone_network& network, const char* value) {
  const std::optional<int> number = unsigned_number(value);
  // The unsigned comparison refuses negative numbers too: -1 becomes 4294967295, which is above 7.
  // An option line therefore cannot set the field back to -1; only the reset does.
  if (!number || static_cast<uint32_t>(*number) > 7) return false;
  network.*Field = *number;
  return true;
}

// The older name of rtp_qos, which gives way to it.
bool set_network_vlan_qos(phone_network& network, const char* value) {
  KVEX_LOG("network_vlan_qos is deprecated. Use rtp_qos and sip_qos instead.\n");
  // The outcome does not depend on the order of the two options: with network_vlan_qos=5 and
  // rtp_qos=3 the field ends at 3 either way, because rtp_qos overwrites without looking and this
  // setter stops at a field already set.
  if (network.rtp_qos == -1) return set_qos<&phone_network::rtp_qos>(network, value);
  KVEX_LOG("rtp_qos already set. Ignoring network_vlan_qos.\n");
  return true;
}

// Accepts whatever the text: a word other than udp, tcp or tls is stored as 0, transport_none, and
// nothing is logged.
template <int phone_network::*Field>
bool set_transport(phone_network& network, const char* value) {
  network.*Field = line_transport_parse(value);
  return true;
}

// Phones append file names to a prefix, so it ends with a slash.
template <std::string phone_network::*Field>
bool set_url_prefix(phone_network& network, const char* value) {
  std::string prefix(value);
  // "files" becomes "files/", while an empty value stays empty, so that clearing the option does
  // not leave a lone slash.
  if (!prefix.empty() && !prefix.ends_with('/')) prefix += '/';
  network.*Field = std::move(prefix);
  return true;
}

// Text without a leading number is refused and leaves the field as it was.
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
    custom("transport", set_transport<&phone_network::transport>),
    text("alternate_registration_address", &phone_network::alternate_registration_address),
    text("alternate_registration_port", &phone_network::alternate_registration_port),
    custom("alternate_transport", set_transport<&phone_network::alternate_transport>),
    custom("file_url_prefix", set_url_prefix<&phone_network::file_url_prefix>),
    custom("public_firmware_url_prefix",
           set_url_prefix<&phone_network::public_firmware_url_prefix>),
    text("ntp_server", &phone_network::ntp_server),
    text("syslog_server", &phone_network::syslog_server),
    text("syslog_port", &phone_network::syslog_port),
    text("syslog_level", &phone_network::syslog_level),
    text("network_vlan_discovery_mode", &phone_network::network_vlan_discovery_mode),
    custom("network_vlan_id", set_number<&phone_network::network_vlan_id>),
    custom("network_vlan_qos", set_network_vlan_qos),
    custom("rtp_qos", set_qos<&phone_network::rtp_qos>),
    custom("sip_qos", set_qos<&phone_network::sip_qos>),
    custom("sip_dscp", set_number<&phone_network::sip_dscp>),
    custom("rtp_dscp", set_number<&phone_network::rtp_dscp>),
    custom("pc_vlan_id", set_number<&phone_network::pc_vlan_id>),
    custom("pc_qos", set_number<&phone_network::pc_qos>),
    custom("udp_ka_interval", set_number<&phone_network::udp_ka_interval>),
};

}  // namespace

// The store is built at the first call, which the language makes safe among threads, and callers
// share that one instance.
object_store<phone_network>& phone_networks_container() {
  static object_store<phone_network> networks;
  return networks;
}

ref<phone_network> phone_network_create(std::string_view name) {
  auto network = make_object<phone_network>();
  network->name = cut(name, max_name);
  return network;
}

ref<phone_network> phone_network_find(std::string_view name) {
  return find_named(phone_networks_container(), name);
}

// Lists the fields by hand, all but the name. A field added to phone_network belongs here too, or
// its value would outlive the option that set it. Resetting delme is what saves the network from
// the sweep.
void phone_network_reset(phone_network& network) {
  using N = phone_network;
  reset_fields<N, &N::alias, &N::cidr, &N::registration_address, &N::registration_port,
               &N::alternate_registration_address, &N::alternate_registration_port,
               &N::file_url_prefix, &N::ntp_server, &N::syslog_server, &N::syslog_port,
               &N::syslog_level, &N::network_vlan_discovery_mode, &N::public_firmware_url_prefix,
               &N::network_vlan_id, &N::sip_qos, &N::rtp_qos, &N::sip_dscp, &N::rtp_dscp,
               &N::pc_vlan_id, &N::pc_qos, &N::udp_ka_interval, &N::transport,
               &N::alternate_transport, &N::delme>(network);
}

// The value reaches the setters unchanged and some build a std::string from it, so it must not be
// null.
int set_network_option(const char* option, const char* value, phone_network& network) {
  return apply_option<phone_network>(network_options, network, option, value) ? 0 : -1;
}

void phone_network_process_section(const section& section) {
  ref<phone_network> network = phone_network_find(section.name());
  const bool is_new = !network;
  if (is_new) network = phone_network_create(section.name());

  {
    // Reset and re-reading share one hold of the lock, so another thread that takes it does not
    // meet a half-read network.
    const object_lock lock(*network);
    // A section starts from a new network in every pass, so a removed option is undone.
    phone_network_reset(*network);
    for (const hlv_variable& variable : section.variables()) {
      // The pass has used the type to choose this section, and the table has no entry for it, so
      // it would be logged as unknown.
      if (iequals(variable.name, "type")) continue;
      // A known option with a refused value, such as rtp_qos=9, is logged here as well.
      if (set_network_option(variable.name, variable.value, *network) != 0) {
        KVEX_LOG("Unknown network option '%s'\n", variable.name);
      }
    }
  }
  // Linked after its lock is released: a sweep takes the container's lock before the objects'.
  if (is_new) phone_networks_container().link(*network);
}

}  // namespace zorbel
