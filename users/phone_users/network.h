// Networks: how a phone reaches the server and its files from one place in the network. Sections
// of type network, and each phone's own network, named like the phone. Any thread; fields under
// the network's lock.
#pragma once

#include <string>

#include "module/common.h"
#include "support/config.h"
#include "users/phone_users/store.h"

namespace zorbel {

struct phone_network {
  std::string name;
  std::string alias;
  std::string cidr;
  std::string registration_address;
  std::string registration_port;
  std::string alternate_registration_address;
  std::string alternate_registration_port;
  std::string file_url_prefix;
  std::string ntp_server;
  std::string syslog_server;
  std::string syslog_port;
  std::string syslog_level;
  std::string network_vlan_discovery_mode;
  std::string public_firmware_url_prefix;
  int network_vlan_id = 0;
  int sip_qos = 3;
  int rtp_qos = -1;  // -1: not set, for this and the four below.
  int sip_dscp = -1;
  int rtp_dscp = -1;
  int pc_vlan_id = 0;
  int pc_qos = -1;
  int udp_ka_interval = -1;
  int transport = 0;  // A line_transport.
  int alternate_transport = 0;
  bool delme = false;
};

object_store<phone_network>& phone_networks_container();

// A new network with the values of a new one, not linked.
ref<phone_network> phone_network_create(std::string_view name);
ref<phone_network> phone_network_find(std::string_view name);

// Back to the values of a new network, the name kept. The caller holds the lock.
void phone_network_reset(phone_network& network);

// Applies one option; the caller holds the lock. -1 for an unknown option or a refused value.
int set_network_option(const char* option, const char* value, phone_network& network);

// Reads one section of type network, inside a pass.
void phone_network_process_section(const section& section);

}  // namespace zorbel
