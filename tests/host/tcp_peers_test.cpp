// The recent TCP peers: a message to one of them goes on its connection, and the set stays bounded.
#include "host/sip/tcp_peers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using halvoran::sip_tech;
using halvoran::tcp_peer_known;
using halvoran::tcp_peer_note;

// How many peers each stack remembers.
constexpr int most_peers = 65536;

std::string peer(int number) {
  return "10." + std::to_string(number >> 16) + "." + std::to_string((number >> 8) & 255) + "." +
         std::to_string(number & 255) + ":5060";
}

TEST(tcp_peers, a_peer_that_came_back_over_tcp_outlives_the_record_of_its_first_connection) {
  const std::string returning = "192.0.2.1:5060";
  tcp_peer_note(sip_tech::sip, returning, true);
  tcp_peer_note(sip_tech::sip, returning, false);
  EXPECT_FALSE(tcp_peer_known(sip_tech::sip, returning));
  tcp_peer_note(sip_tech::sip, returning, true);
  // Enough others that the record of its first connection is the oldest and goes.
  for (int each = 0; each < most_peers - 1; ++each) tcp_peer_note(sip_tech::sip, peer(each), true);
  EXPECT_TRUE(tcp_peer_known(sip_tech::sip, returning));
  EXPECT_TRUE(tcp_peer_known(sip_tech::sip, peer(0)));

  // Now it is the oldest peer, and the next one makes it go; the other stack keeps its own.
  tcp_peer_note(sip_tech::pjsip, returning, true);
  tcp_peer_note(sip_tech::sip, peer(most_peers), true);
  EXPECT_FALSE(tcp_peer_known(sip_tech::sip, returning));
  EXPECT_TRUE(tcp_peer_known(sip_tech::sip, peer(0)));
  EXPECT_TRUE(tcp_peer_known(sip_tech::pjsip, returning));
}

}  // namespace
