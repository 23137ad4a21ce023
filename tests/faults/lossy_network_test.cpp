// Phones provisioned over a poor network: a relay between them and the host loses a tenth of the
// datagrams and doubles a tenth of the rest, both ways. Retransmission must cover each loss, and
// a doubled chunk, request or answer must count once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "tests/faults/office.h"
#include "tests/rig/lossy_relay.h"

namespace {

constexpr int phones = 12;
// RELAY_SEED sets another.
constexpr unsigned default_seed = 90210;

TEST(lossy_network, every_phone_is_provisioned_through_lost_and_doubled_datagrams) {
  faults::office office(phones);
  ASSERT_TRUE(office.start()) << office.host().err();
  const char* const asked = std::getenv("RELAY_SEED");
  const unsigned seed = asked ? static_cast<unsigned>(std::atol(asked)) : default_seed;
  std::cout << "relay seed " << seed << "\n";
  rig::lossy_relay relay(office.port(), {.lost = 0.1, .doubled = 0.1}, seed);

  std::vector<std::string> failures(phones);
  std::vector<std::thread> booting;
  for (int which = 0; which < phones; ++which) {
    booting.emplace_back([&, which] {
      // Long enough for a request's every retransmission, and for a handshake under ASan.
      const auto phone = office.phone(which, {"127.0.0.1", relay.port()}, std::chrono::seconds(30));
      failures[which] = faults::provision(*phone, which);
    });
  }
  for (auto& each : booting) each.join();
  for (int which = 0; which < phones; ++which) {
    EXPECT_EQ(failures[which], "") << faults::name_of(which);
  }
  const auto tally = relay.counted();
  std::cout << "relay passed " << tally.passed << ", lost " << tally.lost << ", doubled "
            << tally.doubled << "\n";
  if (HasFailure()) std::cout << office.host().err();
}

}  // namespace
