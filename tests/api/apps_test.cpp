// ZorbelControlPlayback on a real channel: the host calls a line that SIPp has registered, runs the
// application on answer, and the test reads the variables that it left on the channel. The
// playback runs on the host clock, which the test holds and moves.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "halvoran/dial.h"
#include "halvoran/pbx.h"
#include "host/clock.h"
#include "module/lifecycle.h"
#include "support/handle.h"
#include "support/object.h"
#include "tests/api/sipp_line.h"
#include "tests/rig/rig.h"

namespace zorbel {
namespace {

using dial_handle = support::handle<hlv_dial, hlv_dial_destroy>;

struct playback_case {
  friend void PrintTo(const playback_case& tested, std::ostream* out) { *out << tested.name; }

  const char* name;
  const char* arguments;  // Of ZorbelControlPlayback.
  const char* press;      // The key that the line presses once answered, or null.
  bool run_to_the_end;    // The clock moves on until the sound has ended.
  const char* status;
  std::optional<std::string> stop_key;
  const char* offset;
};

class control_playback : public testing::TestWithParam<playback_case> {
 protected:
  control_playback()
      : sip_port_(rig::free_port()),
        host_({{"res_zorbel_phone.conf", "[general]\nmessage_delay = 0\n"},
               {"sip.conf", "[line]\ncontext = default\n"},
               {"var/sounds/greeting.msg", "duration=10\n"}},
              rig::listening_on(0, sip_port_)) {}

  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(load_module(), 0);
  }
  void TearDown() override { unload_module(); }

  static std::optional<std::string> variable(hlv_channel* channel, const char* name) {
    const support::object_lock lock(*channel);
    const char* const value = pbx_builtin_getvar_helper(channel, name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }

  int sip_port_;
  rig::host host_;
};

TEST_P(control_playback, leaves_its_outcome_in_the_channel_variables) {
  const playback_case& tested = GetParam();
  const rig::held_clock held;
  const int line_port = rig::free_port();
  const std::string host_address = rig::listen_at(sip_port_);
  const rig::finished registered = line::register_at(host_address, "line", "", line_port);
  ASSERT_EQ(registered.status, 0) << registered.out << registered.err;
  auto answering = tested.press
                       ? line::answer_at(host_address, "answer_press.xml", "line", line_port,
                                         {"press", tested.press})
                       : line::answer_at(host_address, "answer.xml", "line", line_port, {});

  dial_handle dial(hlv_dial_create());
  ASSERT_TRUE(dial);
  ASSERT_EQ(hlv_dial_append(dial.get(), "SIP", "line"), 0);
  ASSERT_EQ(hlv_dial_prerun(dial.get()), 0);
  const std::string application = std::string("ZorbelControlPlayback,") + tested.arguments;
  hlv_dial_option_global_enable(dial.get(), HLV_DIAL_OPTION_ANSWER_EXEC, application.c_str());
  auto call = std::async(std::launch::async, [&] { return hlv_dial_run(dial.get()); });
  if (tested.run_to_the_end) {
    EXPECT_TRUE(rig::wait_until([&] {
      halvoran::clock_advance(std::chrono::seconds(1));
      return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
  }
  EXPECT_EQ(call.get(), HLV_DIAL_RESULT_ANSWERED);
  hlv_channel* const channel = hlv_dial_get_channel(dial.get(), 0);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(variable(channel, "CPLAYBACKSTATUS"), tested.status);
  EXPECT_EQ(variable(channel, "CPLAYBACKSTOPKEY"), tested.stop_key);
  EXPECT_EQ(variable(channel, "CPLAYBACKOFFSET"), tested.offset);

  dial.reset();  // Hangs up.
  const rig::finished answered = answering.get();
  EXPECT_EQ(answered.status, 0) << answered.out << answered.err;
}

INSTANTIATE_TEST_SUITE_P(
    outcomes, control_playback,
    testing::Values(
        // A skip of 0 is the default; the sound of 10 s plays to its end.
        playback_case{"end", "sounds/greeting,0", nullptr, true, "SUCCESS", std::nullopt, "10000"},
        playback_case{"stop_key", "sounds/greeting,,,,5", "5", false, "USERSTOPPED", "5", "0"},
        // With "#" a stop key, fast forward has no default key, so "#" stops.
        playback_case{"stop_key_that_forward_would_take", "sounds/greeting,,,,#", "#", false,
                      "USERSTOPPED", "#", "0"},
        playback_case{"missing_file", "sounds/nothing", nullptr, false, "ERROR", std::nullopt,
                      "0"}),
    [](const auto& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace zorbel
