// The peers that the tests of calls and registrations share: alice of the SIP channel driver and
// bob of the PJSIP stack, each with a secret of its own; and a host that has them, for a test run
// once on each stack. The test's thread only.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/sip/callers.h"
#include "host/sip/stack.h"
#include "host/sip/store/store.h"
#include "tests/rig/rig.h"

namespace two_peers {

constexpr const char* sip_conf = "[alice]\nsecret = alice-secret\n";
constexpr const char* pjsip_conf = R"(
[bob]
type = endpoint
auth = bob-auth
aors = bob

[bob-auth]
type = auth
username = bob
password = bob-secret

[bob]
type = aor
)";

// The host with both peers, each stack on a free port of its own; the parameter is the stack under
// test, and its peer is the one that the test plays.
class on_each_stack : public testing::TestWithParam<halvoran::sip_tech> {
 protected:
  on_each_stack()
      : host_(std::in_place,
              std::initializer_list<std::pair<std::string, std::string>>{
                  {"sip.conf", sip_conf}, {"pjsip.conf", pjsip_conf}},
              rig::listening_on(pjsip_port_, sip_port_)) {}

  bool pjsip() const { return GetParam() == halvoran::sip_tech::pjsip; }
  std::string peer() const { return pjsip() ? "bob" : "alice"; }
  std::string secret() const { return pjsip() ? "bob-secret" : "alice-secret"; }
  // "127.0.0.1:port" of the stack under test.
  std::string address() const { return rig::listen_at(pjsip() ? pjsip_port_ : sip_port_); }
  // The contact that the peer registered; "" when there is none.
  std::string contact() const {
    return pjsip() ? halvoran::sip_endpoint_contact(peer()) : halvoran::sip_peer_contact(peer());
  }

  const int pjsip_port_ = rig::free_port();
  const int sip_port_ = rig::free_port();
  std::optional<rig::host> host_;  // Reset by a test that stops the host.
};

// Both stacks, for INSTANTIATE_TEST_SUITE_P with `stack_name`.
inline const auto both_stacks = testing::Values(halvoran::sip_tech::pjsip, halvoran::sip_tech::sip);

// Names an instance after its stack: "pjsip" or "sip".
inline std::string stack_name(const testing::TestParamInfo<halvoran::sip_tech>& tested) {
  return tested.param == halvoran::sip_tech::pjsip ? "pjsip" : "sip";
}

}  // namespace two_peers
