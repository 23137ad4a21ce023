// Networks: their options and the values that they refuse, the older QoS option, and sections that
// start from a new network in every pass.
#include "users/phone_users/network.h"

#include <gtest/gtest.h>

#include "tests/rig/rig.h"

namespace zorbel {
namespace {

constexpr char settings_file[] = "res_zorbel_phone.conf";

class networks : public testing::Test {
 protected:
  // The host has to be up before the container is made, and a failed boot ends the test here,
  // before any section is read. The container is shared by the whole module: the section reader
  // fills it and phone_network_find() looks in it, so each test makes its own and lets go of it in
  // TearDown().
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    phone_networks_container().create(257);
  }
  void TearDown() override { phone_networks_container().release(); }

  // Reads every network section of the text, as a pass does. Returns the log.
  std::string pass(const std::string& text) {
    // Written anew on each call, so that one test can run several passes with different texts.
    // Networks of an earlier pass stay in the container, since nothing here removes them.
    host_.folder().write(settings_file, text);
    const config file = config::load(settings_file, phone_module_name);
    EXPECT_TRUE(file);
    // Capture begins after the load, so the returned log holds what reading the sections wrote and
    // nothing from parsing the file.
    testing::internal::CaptureStderr();
    for (const section& each : file.sections()) {
      if (iequals(each.value("type"), "network")) phone_network_process_section(each);
    }
    return testing::internal::GetCapturedStderr();
  }

  rig::host host_{{{settings_file, "[general]\n"}}};
};

TEST_F(networks, options_store_what_phones_expect_and_refuse_the_rest) {
  struct example {
    const char* option;
    const char* value;
    int phone_network::*field;  // Or null for file_url_prefix.
    int stored;                 // Also what a refused value leaves.
    int result;
  };
  // A refused row returns -1 and leaves the creation value: sip_qos "8" leaves 3, while "7" is
  // stored. An unknown transport such as "sctp" is not refused; it returns 0 and stores 0. Numbers
  // skip leading blanks and stop at the first other character, so " 46 ef" gives 46. The value
  // 4294967295 does not fit an int and ends up as -1. The unknown option "colour" names sip_qos
  // only to have a field to look at.
  const example examples[] = {
      {"transport", "TLS", &phone_network::transport, 3, 0},
      {"Alternate_Transport", "tcp", &phone_network::alternate_transport, 2, 0},
      {"transport", "sctp", &phone_network::transport, 0, 0},
      {"sip_qos", "7", &phone_network::sip_qos, 7, 0},
      {"sip_qos", "8", &phone_network::sip_qos, 3, -1},
      {"rtp_qos", "9", &phone_network::rtp_qos, -1, -1},
      {"rtp_qos", "-1", &phone_network::rtp_qos, -1, -1},
      {"sip_dscp", "-1", &phone_network::sip_dscp, -1, 0},
      {"rtp_dscp", " 46 ef", &phone_network::rtp_dscp, 46, 0},
      {"pc_vlan_id", "none", &phone_network::pc_vlan_id, 0, -1},
      {"network_vlan_id", "+20", &phone_network::network_vlan_id, 20, 0},
      {"udp_ka_interval", "4294967295", &phone_network::udp_ka_interval, -1, 0},
      {"colour", "blue", &phone_network::sip_qos, 3, -1},
  };
  // A new network for each row, so that a value stored by one row cannot pass for the creation
  // value in the next.
  for (const example& each : examples) {
    auto network = phone_network_create("office");
    EXPECT_EQ(set_network_option(each.option, each.value, *network), each.result) << each.option;
    EXPECT_EQ((*network).*each.field, each.stored) << each.option << " = " << each.value;
  }

  // A slash is added only where a prefix lacks one at its end; an empty prefix stays empty instead
  // of becoming "/".
  const std::pair<const char*, const char*> prefixes[] = {
      {"http://files/cfg", "http://files/cfg/"}, {"http://files/", "http://files/"}, {"", ""}};
  for (const auto& [value, stored] : prefixes) {
    auto network = phone_network_create("office");
    EXPECT_EQ(set_network_option("file_url_prefix", value, *network), 0);
    EXPECT_EQ(set_network_option("public_firmware_url_prefix", value, *network), 0);
    EXPECT_EQ(network->file_url_prefix, stored);
    EXPECT_EQ(network->public_firmware_url_prefix, stored);
  }
}

TEST_F(networks, the_older_qos_option_gives_way_to_rtp_qos) {
  const std::string log = pass(
      "[alone]\ntype = network\nnetwork_vlan_qos = 5\n"
      "[after]\ntype = network\nrtp_qos = 4\nnetwork_vlan_qos = 5\n"
      "[before]\ntype = network\nnetwork_vlan_qos = 5\nrtp_qos = 2\n");
  // With no rtp_qos in the section the older option sets it. In [after] the 4 is already there and
  // the older 5 is dropped; in [before] the older 5 goes in first and rtp_qos replaces it with 2.
  EXPECT_EQ(phone_network_find("alone")->rtp_qos, 5);
  EXPECT_EQ(phone_network_find("after")->rtp_qos, 4);
  EXPECT_EQ(phone_network_find("before")->rtp_qos, 2);
  EXPECT_NE(log.find("network_vlan_qos is deprecated. Use rtp_qos and sip_qos instead.\n"),
            log.npos);
  EXPECT_NE(log.find("rtp_qos already set. Ignoring network_vlan_qos.\n"), log.npos) << log;
}

TEST_F(networks, each_pass_starts_a_section_from_a_new_network) {
  const std::string long_name(200, 'w');
  const std::string log = pass(
      "[lan]\ntype = network\ncidr = 10.0.0.0/8\nnetwork_vlan_id = 5\nsip_qos = 6\n"
      "rtp_qos = 5\nsip_dscp = 26\nrtp_dscp = 46\npc_vlan_id = 7\npc_qos = 1\n"
      "udp_ka_interval = 30\ntransport = tcp\nrtp_qos = 8\nwhat = 1\n"
      "[" +
      long_name + "]\ntype = network\n");
  // Found under another case than the section's "lan".
  const auto lan = phone_network_find("LAN");
  ASSERT_TRUE(lan);
  // The later "rtp_qos = 8" is refused, so the 5 read before it stays; the refusal is logged with
  // the same words as an unknown option.
  EXPECT_EQ(lan->rtp_qos, 5);
  EXPECT_NE(log.find("Unknown network option 'rtp_qos'\n"), log.npos) << log;
  EXPECT_NE(log.find("Unknown network option 'what'\n"), log.npos) << log;
  EXPECT_EQ(log.find("'type'"), log.npos) << log;
  EXPECT_TRUE(phone_network_find(long_name.substr(0, 127)));
  // A name that agrees with it that far is the same network, found again and read anew.
  pass("[" + long_name + "]\ntype = network\nalias = A\n[" + long_name.substr(0, 127) +
       "x]\ntype = network\nalias = B\n");
  // These are "lan", kept from the first pass, and the one network that both long names share. Its
  // alias is "B" because the later section was read last.
  EXPECT_EQ(phone_networks_container().count(), 2);
  EXPECT_EQ(phone_network_find(long_name)->alias, "B");

  {
    // The inner block gives the lock back before the next pass works on this same network.
    const object_lock lock(*lan);
    lan->delme = true;
  }
  pass("[lan]\ntype = network\nalias = Office\n");
  // The same object, not a replacement: a reference held since the first pass sees the new
  // settings.
  EXPECT_EQ(phone_network_find("lan"), lan);
  const object_lock lock(*lan);
  EXPECT_EQ(lan->alias, "Office");
  EXPECT_EQ(lan->cidr, "");
  EXPECT_FALSE(lan->delme);
  // The first pass set these fields to other values, such as sip_qos 6 and network_vlan_id 5. The
  // second section names only an alias, so each must be back at its creation value.
  const std::pair<int phone_network::*, int> creation_values[] = {
      {&phone_network::network_vlan_id, 0}, {&phone_network::sip_qos, 3},
      {&phone_network::rtp_qos, -1},        {&phone_network::sip_dscp, -1},
      {&phone_network::rtp_dscp, -1},       {&phone_network::pc_vlan_id, 0},
      {&phone_network::pc_qos, -1},         {&phone_network::udp_ka_interval, -1},
      {&phone_network::transport, 0},
  };
  for (const auto& [field, value] : creation_values) EXPECT_EQ((*lan).*field, value);
}

}  // namespace
}  // namespace zorbel
