// The host's call queues as the phone module sees them through manager actions: members added,
// paused and removed, a call to a queue's name waiting in it until its BYE, and a reload that
// keeps what agents did.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "halvoran/channel.h"
#include "host/service.h"
#include "support/object.h"
#include "tests/rig/channels.h"
#include "tests/rig/rig.h"
#include "tests/rig/sipp.h"

namespace {

using block = std::map<std::string, std::string>;

std::vector<block> events(const std::vector<block>& reply, const std::string& name) {
  std::vector<block> found;
  for (const block& each : reply) {
    if (each.contains("Event") && each.at("Event") == name) found.push_back(each);
  }
  return found;
}

std::vector<block> status_events(const std::string& event, const std::string& queue = "") {
  return events(rig::run_action_blocks("Action: QueueStatus\r\n" +
                                       (queue.empty() ? "" : "Queue: " + queue + "\r\n")),
                event);
}

std::string response_of(const std::string& action) {
  const std::vector<block> reply = rig::run_action_blocks(action);
  return reply.empty() ? "" : reply.front().at("Response");
}

constexpr const char* queues_conf = "[support]\nmember = SIP/carol,Carol\n\n[sales]\n";

class queues : public testing::Test {
 protected:
  queues()
      : sip_port_(rig::free_port()),
        host_({{"queues.conf", queues_conf}, {"sip.conf", "[alice]\nsecret = alice-secret\n"}},
              rig::listening_on(0, sip_port_)) {}

  int sip_port_;
  rig::host host_;
};

TEST_F(queues, a_member_added_shows_in_status_until_it_is_removed) {
  ASSERT_TRUE(host_.booted());
  EXPECT_EQ(response_of("Action: QueueAdd\r\nQueue: support\r\nInterface: SIP/dave\r\n"
                        "MemberName: Dave\r\nPaused: 0\r\n"),
            "Success");

  const std::vector<block> members = status_events("QueueMember", "support");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].at("Name"), "Carol");
  EXPECT_EQ(members[0].at("Membership"), "static");
  EXPECT_EQ(members[1].at("Name"), "Dave");
  EXPECT_EQ(members[1].at("Location"), "SIP/dave");
  EXPECT_EQ(members[1].at("Membership"), "dynamic");
  EXPECT_EQ(members[1].at("Paused"), "0");
  EXPECT_TRUE(status_events("QueueMember", "sales").empty());

  // A reason from a phone stays one header.
  EXPECT_EQ(response_of("Action: QueuePause\r\nQueue: support\r\nInterface: SIP/dave\r\n"
                        "Paused: 1\r\nReason: lunch\rAction: Logoff\r\n"),
            "Success");
  const std::vector<block> paused = status_events("QueueMember", "support");
  EXPECT_EQ(paused[1].at("Paused"), "1");
  EXPECT_EQ(paused[1].at("PausedReason"), "lunch Action: Logoff");
  EXPECT_EQ(paused[0].at("Paused"), "0");

  // Without a queue, the member is resumed wherever it is.
  EXPECT_EQ(response_of("Action: QueuePause\r\nInterface: SIP/dave\r\nPaused: 0\r\n"), "Success");
  EXPECT_EQ(status_events("QueueMember", "support")[1].at("Paused"), "0");

  EXPECT_EQ(response_of("Action: QueueRemove\r\nQueue: support\r\nInterface: SIP/dave\r\n"),
            "Success");
  const std::vector<block> left = status_events("QueueMember", "support");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].at("Name"), "Carol");
}

TEST_F(queues, actions_that_cannot_be_done_answer_an_error_and_change_nothing) {
  ASSERT_TRUE(host_.booted());
  constexpr const char* refused[] = {
      "Action: QueueAdd\r\nQueue: nosuch\r\nInterface: SIP/dave\r\n",
      "Action: QueueAdd\r\nQueue: support\r\nInterface: SIP/carol\r\n",  // Already there.
      "Action: QueueAdd\r\nQueue: support\r\n",
      "Action: QueueRemove\r\nQueue: support\r\nInterface: SIP/carol\r\n",  // Static.
      "Action: QueueRemove\r\nQueue: support\r\nInterface: SIP/nobody\r\n",
      "Action: QueueRemove\r\nQueue: nosuch\r\nInterface: SIP/carol\r\n",
      "Action: QueuePause\r\nQueue: support\r\nInterface: SIP/nobody\r\nPaused: 1\r\n",
      "Action: QueuePause\r\nQueue: nosuch\r\nInterface: SIP/carol\r\nPaused: 1\r\n",
      "Action: QueuePause\r\nInterface: SIP/nobody\r\nPaused: 1\r\n",
      "Action: QueuePause\r\nInterface: SIP/carol\r\n",
  };
  for (const char* action : refused) EXPECT_EQ(response_of(action), "Error") << action;
  const std::vector<block> members = status_events("QueueMember");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].at("Paused"), "0");
}

TEST_F(queues, status_lists_each_queue_and_ends_with_its_count) {
  ASSERT_TRUE(host_.booted());
  const std::vector<block> reply = rig::run_action_blocks("Action: QueueStatus\r\nActionID: 7\r\n");
  ASSERT_EQ(reply.size(), 5u);  // Response, two queues, one member, the end.
  EXPECT_EQ(reply[0].at("Response"), "Success");
  EXPECT_EQ(reply[1].at("Queue"), "support");
  EXPECT_EQ(reply[2].at("Event"), "QueueMember");
  EXPECT_EQ(reply[3].at("Queue"), "sales");
  EXPECT_EQ(reply[4].at("Event"), "QueueStatusComplete");
  EXPECT_EQ(reply[4].at("ListItems"), "3");
  for (const block& each : reply) EXPECT_EQ(each.at("ActionID"), "7");
}

TEST_F(queues, a_call_to_a_queues_name_waits_there_until_its_bye) {
  ASSERT_TRUE(host_.booted());
  auto placed = std::async(std::launch::async, [&] {
    return rig::run_sipp({.scenario = "queue_call.xml",
                          .host_address = "127.0.0.1:" + std::to_string(sip_port_),
                          .user = "alice",
                          .password = "alice-secret",
                          .keys = {"destination", "support"}});
  });
  std::vector<block> entries;
  ASSERT_TRUE(rig::wait_until([&] { return !(entries = status_events("QueueEntry")).empty(); }))
      << placed.get().err;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at("Queue"), "support");
  EXPECT_EQ(entries[0].at("Position"), "1");
  EXPECT_EQ(entries[0].at("CallerIDNum"), "alice");
  EXPECT_EQ(entries[0].at("Channel").rfind("SIP/alice-", 0), 0u);
  EXPECT_EQ(status_events("QueueParams", "support")[0].at("Calls"), "1");

  const auto channel = rig::channel_named("SIP/alice-");
  ASSERT_TRUE(channel);
  ASSERT_EQ(hlv_sipinfo_send(channel.get(), nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(placed.get().status, 0);
  EXPECT_TRUE(rig::wait_until([] { return status_events("QueueEntry").empty(); }));
  EXPECT_EQ(status_events("QueueParams", "support")[0].at("Abandoned"), "1");
}

TEST_F(queues, a_reload_keeps_dynamic_members_of_queues_that_stay) {
  ASSERT_TRUE(host_.booted());
  for (const char* queue : {"support", "sales"}) {
    ASSERT_EQ(response_of(std::string("Action: QueueAdd\r\nQueue: ") + queue +
                          "\r\nInterface: SIP/dave\r\nPaused: 1\r\n"),
              "Success");
  }
  host_.folder().write("queues.conf", "[support]\nmember = SIP/erin,Erin\n[billing]\n");
  halvoran::reload_services();
  std::vector<block> members = status_events("QueueMember");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].at("Name"), "Erin");
  EXPECT_EQ(members[0].at("Membership"), "static");
  EXPECT_EQ(members[1].at("Location"), "SIP/dave");
  EXPECT_EQ(members[1].at("Membership"), "dynamic");
  EXPECT_EQ(members[1].at("Paused"), "1");
  EXPECT_TRUE(status_events("QueueParams", "sales").empty());
  EXPECT_EQ(status_events("QueueParams", "billing").size(), 1u);

  // A malformed file changes nothing.
  host_.folder().write("queues.conf", "[support\nmember = SIP/frank\n");
  halvoran::reload_services();
  members = status_events("QueueMember");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].at("Name"), "Erin");
}

}  // namespace
