// Parking lots: a call that SIPp places to a lot's exten is parked in the lot's first free space,
// shows in ParkedCalls, and is published on the parking topic as parked, then as given up when
// its caller hangs up or as timed out when the lot's timeout has passed on the host's clock. The
// lots come from parking.conf, read again at reload.
#include "halvoran/parking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "halvoran/channel.h"
#include "halvoran/stasis.h"
#include "host/clock.h"
#include "host/service.h"
#include "host/stasis/bus.h"
#include "support/channel.h"
#include "support/object.h"
#include "support/text.h"
#include "tests/rig/channels.h"
#include "tests/rig/rig.h"
#include "tests/rig/sipp.h"

namespace {

using headers = std::map<std::string, std::string>;

constexpr const char* lot_conf = "[default]\nexten = 700\nstart = 701\nstop = 702\ntimeout = 30\n";

// The blocks of a manager reply, each as its headers.
std::vector<headers> blocks_of(const std::string& reply) {
  std::vector<headers> blocks(1);
  for (const std::string_view line : support::split(reply, '\n')) {
    const std::string_view content = support::trim(line);
    if (content.empty()) {
      if (!blocks.back().empty()) blocks.emplace_back();
      continue;
    }
    const auto [name, value] = support::split_once(content, ':');
    blocks.back()[std::string(support::trim(name))] =
        std::string(support::trim(value.value_or("")));
  }
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

// The blocks of the reply that are events of that name.
std::vector<headers> events_of(const std::string& action, const std::string& event) {
  std::vector<headers> found;
  for (headers& each : blocks_of(rig::run_action(action))) {
    if (each["Event"] == event) found.push_back(std::move(each));
  }
  return found;
}

constexpr const char* pjsip_conf =
    "[bob]\ntype = endpoint\nauth = bob-auth\naors = bob\n"
    "[bob-auth]\ntype = auth\nusername = bob\npassword = bob-secret\n"
    "[bob]\ntype = aor\n";

const stasis_message_type marker_type{"marker"};

// What a router on the parking topic received, as "event parker space" in order, and how many
// markers, which show that what was published before them has arrived.
struct heard {
  std::mutex lock;
  std::vector<std::string> seen;
  int markers = 0;

  std::vector<std::string> now() {
    const std::scoped_lock guard(lock);
    return seen;
  }
  size_t size() { return now().size(); }
  int markers_now() {
    const std::scoped_lock guard(lock);
    return markers;
  }
};

void on_parked_call(void* data, stasis_message_router*, const stasis_message* message) {
  constexpr const char* names[] = {"parked", "timeout", "giveup"};
  const auto& payload = *static_cast<const hlv_parked_call_payload*>(stasis_message_data(message));
  auto& into = *static_cast<heard*>(data);
  const std::scoped_lock guard(into.lock);
  into.seen.push_back(std::string(names[payload.event_type]) + " " + payload.parker_dial_string +
                      " " + std::to_string(payload.parkingspace));
}

void on_marker(void* data, stasis_message_router*, const stasis_message*) {
  auto& into = *static_cast<heard*>(data);
  const std::scoped_lock guard(into.lock);
  ++into.markers;
}

class parking : public testing::Test {
 protected:
  parking()
      : sip_port_(rig::free_port()),
        pjsip_port_(rig::free_port()),
        host_({{"sip.conf", "[alice]\nsecret = alice-secret\n"},
               {"pjsip.conf", pjsip_conf},
               {"parking.conf", lot_conf}},
              rig::listening_on(pjsip_port_, sip_port_)) {
    router_ = stasis_message_router_create(hlv_parking_topic());
    stasis_message_router_add(router_, hlv_parked_call_type(), on_parked_call, &heard_);
    stasis_message_router_add(router_, &marker_type, on_marker, &heard_);
  }
  ~parking() override { stasis_message_router_unsubscribe_and_join(router_); }

  // A call from alice (or from bob on the PJSIP stack) to `exten`, held until the host sends an
  // INFO in it.
  std::future<rig::finished> place_call(const std::string& exten, bool pjsip = false) const {
    return std::async(std::launch::async, [this, exten, pjsip] {
      return rig::run_sipp(
          {.scenario = "dial.xml",
           .host_address = "127.0.0.1:" + std::to_string(pjsip ? pjsip_port_ : sip_port_),
           .user = pjsip ? "bob" : "alice",
           .password = pjsip ? "bob-secret" : "alice-secret",
           .keys = {"exten", exten}});
    });
  }

  // An INFO makes SIPp hang up: each call whose channel name begins with `prefix`. True when
  // there was one and each INFO went.
  static bool hang_up(const std::string& prefix) {
    const std::vector<support::ref<hlv_channel>> found = support::channels_named(prefix);
    return !found.empty() &&
           std::ranges::all_of(found, [](const auto& channel) { return rig::send_info(*channel); });
  }

  // Everything published on the parking topic so far has reached the router.
  std::vector<std::string> heard_so_far() {
    const int before = heard_.markers_now();
    halvoran::stasis_publish(*hlv_parking_topic(), marker_type, nullptr);
    EXPECT_TRUE(rig::wait_until([&] { return heard_.markers_now() > before; }));
    return heard_.now();
  }

  bool heard_count(size_t count) {
    return rig::wait_until([&] { return heard_.size() >= count; });
  }

  rig::held_clock clock_;
  int sip_port_;
  int pjsip_port_;
  rig::host host_;
  stasis_message_router* router_ = nullptr;
  heard heard_;
};

TEST_F(parking, calls_park_in_the_first_free_space_until_their_caller_hangs_up_or_time_out) {
  ASSERT_TRUE(host_.booted());
  auto first = place_call("700");
  ASSERT_TRUE(heard_count(1));
  auto second = place_call("700");
  ASSERT_TRUE(heard_count(2));

  const std::vector<headers> parked = events_of("Action: ParkedCalls\n", "ParkedCall");
  ASSERT_EQ(parked.size(), 2u);
  for (size_t index = 0; index < parked.size(); ++index) {
    headers call = parked[index];
    EXPECT_EQ(call["Parkinglot"], "default");
    EXPECT_EQ(call["ParkingSpace"], std::to_string(701 + index));
    EXPECT_TRUE(call["ParkeeChannel"].starts_with("SIP/alice-")) << call["ParkeeChannel"];
    EXPECT_EQ(call["ParkeeCallerIDNum"], "alice");
    EXPECT_EQ(call["ParkingDuration"], "0");
  }
  ASSERT_EQ(events_of("Action: ParkedCalls\n", "ParkedCallsComplete").at(0)["ListItems"], "2");

  // The first caller hangs up, and a new call takes the space that it left.
  ASSERT_TRUE(hang_up(parked[0].at("ParkeeChannel")));
  EXPECT_EQ(first.get().status, 0);
  ASSERT_TRUE(heard_count(3));
  auto third = place_call("700");
  ASSERT_TRUE(heard_count(4));
  EXPECT_EQ(heard_so_far(),
            (std::vector<std::string>{"parked SIP/alice 701", "parked SIP/alice 702",
                                      "giveup SIP/alice 701", "parked SIP/alice 701"}));

  // Nothing times out a second early; then both go, and leave the lot.
  halvoran::clock_advance(std::chrono::seconds(29));
  EXPECT_EQ(heard_so_far().size(), 4u);
  EXPECT_EQ(events_of("Action: ParkedCalls\n", "ParkedCall").at(0)["ParkingDuration"], "29");
  halvoran::clock_advance(std::chrono::seconds(1));
  ASSERT_TRUE(heard_count(6));
  EXPECT_TRUE(events_of("Action: ParkedCalls\n", "ParkedCall").empty());

  // Callers that hang up after their timeout have nothing more to give up.
  ASSERT_TRUE(hang_up("SIP/alice-"));
  for (auto* placed : {&second, &third}) EXPECT_EQ(placed->get().status, 0);
  const std::vector<std::string> seen = heard_so_far();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[4], "timeout SIP/alice 702");
  EXPECT_EQ(seen[5], "timeout SIP/alice 701");
}

TEST_F(parking, a_pjsip_caller_is_named_by_its_endpoint) {
  ASSERT_TRUE(host_.booted());
  auto placed = place_call("700", true);
  ASSERT_TRUE(heard_count(1));
  EXPECT_TRUE(events_of("Action: ParkedCalls\n", "ParkedCall")
                  .at(0)["ParkeeChannel"]
                  .starts_with("PJSIP/bob-"));
  ASSERT_TRUE(hang_up("PJSIP/bob-"));
  EXPECT_EQ(placed.get().status, 0);
  EXPECT_EQ(heard_so_far(),
            (std::vector<std::string>{"parked PJSIP/bob 701", "giveup PJSIP/bob 701"}));
}

TEST_F(parking, a_call_to_another_user_is_held_but_not_parked) {
  ASSERT_TRUE(host_.booted());
  auto placed = place_call("hold");
  ASSERT_TRUE(rig::wait_until([] { return hang_up("SIP/alice-"); }));
  EXPECT_EQ(placed.get().status, 0);
  EXPECT_TRUE(heard_so_far().empty());
}

TEST_F(parking, parkinglots_lists_the_lots_of_parking_conf_and_a_bad_file_changes_nothing) {
  ASSERT_TRUE(host_.booted());
  host_.folder().write("parking.conf",
                       "[east]\nexten = 800\nstart = 801\nstop = 820\ntimeout = 0\n"
                       "[west]\nexten = 900\n");
  halvoran::reload_services();
  const auto lots = events_of("Action: Parkinglots\n", "Parkinglot");
  ASSERT_EQ(lots.size(), 2u);
  EXPECT_EQ(lots[0], (headers{{"Event", "Parkinglot"},
                              {"Name", "east"},
                              {"StartSpace", "801"},
                              {"StopSpace", "820"},
                              {"Timeout", "0"}}));
  EXPECT_EQ(lots[1].at("Name"), "west");

  for (const char* bad : {"[east\nexten = 800\n", "[east]\nexten = 800\nstart = many\n",
                          "[east]\nexten = 800\nstart = 9\nstop = 3\n", "[east]\nstart = 1\n"}) {
    host_.folder().write("parking.conf", bad);
    halvoran::reload_services();
    EXPECT_EQ(events_of("Action: Parkinglots\n", "Parkinglot"), lots) << bad;
  }
}

}  // namespace
