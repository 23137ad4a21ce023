// The manager action Originate with a Local channel: the extension's dialplan runs on one half,
// the originated application on the other, both halves are channels in progress until the
// application ends on the host clock, and what cannot be originated is refused.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>

#include "halvoran/channel.h"
#include "halvoran/pbx.h"
#include "host/clock.h"
#include "support/channel.h"
#include "support/object.h"
#include "tests/rig/rig.h"

namespace {

struct marked {
  std::mutex lock;
  std::string channel;
  std::string data;
} mark;

int mark_exec(hlv_channel* channel, const char* data) {
  const std::scoped_lock lock(mark.lock);
  mark.channel = hlv_channel_name(channel);
  mark.data = data ? data : "";
  return 0;
}

std::string originate(const std::string& channel, const std::string& rest) {
  return rig::run_action("Action: Originate\r\nCallerID: <alice>\r\nChannel: " + channel + "\r\n" +
                         rest + "Async: true\r\n");
}

class originate_action : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(hlv_register_application2("Mark", mark_exec, nullptr), 0);
    for (const char* context : {"default", "phones"}) {
      ASSERT_EQ(hlv_context_find_or_create(context, "test"), 0);
      ASSERT_EQ(hlv_add_extension(context, 0, "100", 1, nullptr, "Set",
                                  std::string("WHERE=").append(context).c_str(), "test"),
                0);
      ASSERT_EQ(hlv_add_extension(context, 0, "100", 2, nullptr, "Mark", "${WHERE}", "test"), 0);
      // Longer than the test can move the clock: only the other half's end ends it.
      ASSERT_EQ(hlv_add_extension(context, 0, "100", 3, nullptr, "Wait", "100000", "test"), 0);
    }
  }
  void TearDown() override { hlv_unregister_application("Mark"); }

  rig::held_clock clock_;
  rig::host host_;
};

TEST_F(originate_action, runs_the_extension_on_a_local_channel_while_the_application_waits) {
  for (const std::string context : {"", "phones"}) {
    const std::string expected_context = context.empty() ? "default" : context;
    {
      const std::scoped_lock lock(mark.lock);
      mark.channel.clear();
    }
    const std::string reply = originate("Local/100" + (context.empty() ? "" : "@" + context),
                                        "Application: Wait\r\nData: 30\r\n");
    EXPECT_NE(reply.find("Response: Success"), std::string::npos) << reply;
    ASSERT_TRUE(rig::wait_until([] {
      const std::scoped_lock lock(mark.lock);
      return !mark.channel.empty();
    }));
    const std::string prefix = "Local/100@" + expected_context + "-";
    {
      const std::scoped_lock lock(mark.lock);
      EXPECT_TRUE(std::regex_match(mark.channel, std::regex(prefix + "[0-9a-f]{8};2")))
          << mark.channel;
      EXPECT_EQ(mark.data, expected_context);
    }
    // Both halves are calls in progress until Wait has had its 30 seconds of the host clock, which
    // moves only when the test moves it.
    EXPECT_EQ(support::channels_named(prefix).size(), 2u);
    EXPECT_TRUE(rig::wait_until([&] {
      halvoran::clock_advance(std::chrono::seconds(30));
      return support::channels_named(prefix).empty();
    }));
  }
}

TEST_F(originate_action, refuses_what_it_cannot_originate) {
  const struct {
    const char* channel;
    const char* rest;
  } refused[] = {
      {"SIP/alice", "Application: Wait\r\nData: 30\r\n"},
      {"Local/999", "Application: Wait\r\nData: 30\r\n"},
      {"Local/100@nowhere", "Application: Wait\r\nData: 30\r\n"},
      {"Local/100", ""},
  };
  for (const auto& each : refused) {
    const std::string reply = originate(each.channel, each.rest);
    EXPECT_NE(reply.find("Response: Error"), std::string::npos) << each.channel << reply;
  }
  EXPECT_TRUE(support::channels_named("Local/").empty());
}

}  // namespace
