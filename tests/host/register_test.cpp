// REGISTER on both stacks, driven by SIPp: digest authentication by the peer's secret, what a
// registration keeps (contact, user agent) and for how long, and what a refused one leaves alone.
#include <gtest/gtest.h>

#include <string>

#include "halvoran/pbx.h"
#include "halvoran/res_pjsip.h"
#include "host/clock.h"
#include "host/sip/store/store.h"
#include "tests/host/two_peers.h"
#include "tests/rig/rig.h"
#include "tests/rig/sipp.h"

namespace {

using halvoran::sip_tech;

class registration : public two_peers::on_each_stack {
 protected:
  // Registers the peer from `port`; the scenario's own outcome is not asserted, only what the
  // host kept.
  void register_from(int port, const std::string& password, int expires = 600,
                     const std::string& user_agent = "Zorbel Z9 1.0") {
    rig::run_sipp({.scenario = "register.xml",
                   .host_address = address(),
                   .user = peer(),
                   .password = password,
                   .port = port,
                   .keys = {"ua", user_agent, "expires", std::to_string(expires)}});
  }

  std::string expected_contact(int port) const {
    return "sip:" + peer() + "@127.0.0.1:" + std::to_string(port) + ";transport=UDP";
  }
};

TEST_P(registration, the_right_secret_registers_a_contact_that_a_wrong_one_cannot_move) {
  ASSERT_TRUE(host_->booted());
  const int first = rig::free_port();
  register_from(first, secret());
  ASSERT_EQ(contact(), expected_contact(first));

  const int second = rig::free_port();
  register_from(second, "not-" + secret());
  EXPECT_EQ(contact(), expected_contact(first));
  register_from(second, "");
  EXPECT_EQ(contact(), expected_contact(first));
}

TEST_P(registration, a_contact_lapses_at_its_expiry_and_expiry_zero_removes_it) {
  ASSERT_TRUE(host_->booted());
  const rig::held_clock held;
  const int port = rig::free_port();
  register_from(port, secret(), 60);
  ASSERT_EQ(contact(), expected_contact(port));
  halvoran::clock_advance(std::chrono::seconds(59));
  EXPECT_EQ(contact(), expected_contact(port));
  halvoran::clock_advance(std::chrono::seconds(2));
  EXPECT_EQ(contact(), "");

  register_from(port, secret(), 60);
  ASSERT_EQ(contact(), expected_contact(port));
  register_from(port, secret(), 0);
  EXPECT_EQ(contact(), "");
}

INSTANTIATE_TEST_SUITE_P(stacks, registration, two_peers::both_stacks, two_peers::stack_name);

class sip_peer_registration : public registration {};

TEST_P(sip_peer_registration, sippeer_reads_the_user_agent_that_registered) {
  ASSERT_TRUE(host_->booted());
  char agent[256] = "";
  ASSERT_EQ(hlv_func_read(nullptr, "SIPPEER(alice,useragent)", agent, sizeof agent), 0);
  EXPECT_STREQ(agent, "");
  register_from(rig::free_port(), secret(), 600, "Zorbel Z9 2.1");
  ASSERT_EQ(hlv_func_read(nullptr, "SIPPEER(alice,useragent)", agent, sizeof agent), 0);
  EXPECT_STREQ(agent, "Zorbel Z9 2.1");
}

INSTANTIATE_TEST_SUITE_P(stacks, sip_peer_registration, testing::Values(sip_tech::sip));

// An identifier that claims every request, as the companion claims one with its phone header.
hlv_sip_endpoint* claim_everything(pjsip_rx_data*) {
  return halvoran::sip_find_endpoint("bob").release();
}
constexpr hlv_sip_endpoint_identifier greedy{claim_everything};

class pjsip_registration : public registration {};

TEST_P(pjsip_registration, an_endpoint_identifier_registers_nobody) {
  ASSERT_TRUE(host_->booted());
  ASSERT_EQ(hlv_sip_register_endpoint_identifier(&greedy), 0);
  // A stranger whose request an identifier would give to bob.
  rig::run_sipp({.scenario = "register.xml",
                 .host_address = rig::listen_at(pjsip_port_),
                 .user = "stranger",
                 .password = "bob-secret",
                 .keys = {"ua", "Zorbel Z9 1.0", "expires", "600"}});
  hlv_sip_unregister_endpoint_identifier(&greedy);
  EXPECT_EQ(contact(), "");
}

INSTANTIATE_TEST_SUITE_P(stacks, pjsip_registration, testing::Values(sip_tech::pjsip));

}  // namespace
