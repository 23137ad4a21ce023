// Controlled playback on a channel of its own, with keys queued as a call's INFO queues them: the
// sound's length from a WAV header or a message record, the jumps and what each key does, the
// end of the sound on the host clock, and the sounds that cannot be played.
#include "halvoran/playback.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "host/channel/channels.h"
#include "host/clock.h"
#include "tests/rig/rig.h"

namespace {

constexpr hlv_channel_driver test_driver{"Test", nullptr};

std::vector<std::pair<long, hlv_playback_event>> positions;

void on_position(hlv_channel*, long position_ms, hlv_playback_event event) {
  positions.emplace_back(position_ms, event);
}

class playback : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    positions.clear();
    // Eight seconds, as the voicemail store records it.
    host_.folder().write("var/eight.msg", "callerid=100\norigtime=1700000000\nduration=8\n");
  }
  void TearDown() override { halvoran::channel_hangup(*channel_); }

  void press(std::string_view keys) {
    for (const char key : keys) halvoran::channel_queue_key(*channel_, key);
  }

  rig::host host_;
  rig::held_clock clock_;
  support::ref<hlv_channel> channel_ = halvoran::channel_alloc(test_driver, "probe", nullptr);
};

TEST_F(playback, keys_jump_stop_pause_and_restart_as_named) {
  using enum hlv_playback_event;
  const struct {
    const char* keys;
    int result;
    long offset;
    std::vector<std::pair<long, hlv_playback_event>> positions;
  } cases[] = {
      // "0" both pauses and stops: it pauses, and pressed again plays on; "1" stops.
      {"0 0 1", '1', 0, {}},
      // Forward past the end ends the sound there.
      {"##", 0, 8000, {{5000, HLV_PLAYBACK_FORWARD}, {8000, HLV_PLAYBACK_FORWARD}}},
      // Rewind stops at the start; restart goes back to it from anywhere.
      {"*#71", '1', 0, {{0, HLV_PLAYBACK_REWIND}, {5000, HLV_PLAYBACK_FORWARD}}},
      // Keys of no set are let pass.
      {"9#1", '1', 5000, {{5000, HLV_PLAYBACK_FORWARD}}},
  };
  for (const auto& each : cases) {
    positions.clear();
    std::string keys = each.keys;
    std::erase(keys, ' ');
    press(keys);
    long offset = 0;
    EXPECT_EQ(hlv_control_streamfile_w_cb(channel_.get(), "eight", "#", "*", "01", "0", "7", 5000,
                                          &offset, on_position),
              each.result)
        << each.keys;
    EXPECT_EQ(offset, each.offset) << each.keys;
    EXPECT_EQ(positions, each.positions) << each.keys;
  }
}

TEST_F(playback, ends_when_the_host_clock_has_run_for_the_rest_of_the_sound) {
  long offset = 3000;
  auto playing = std::async(std::launch::async, [&] {
    return hlv_control_streamfile(channel_.get(), "eight", "#", "*", "0", nullptr, nullptr, 1000,
                                  &offset);
  });
  // Time passes only as the test moves the clock.
  ASSERT_TRUE(rig::wait_until([&] {
    halvoran::clock_advance(std::chrono::seconds(1));
    return playing.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready;
  }));
  EXPECT_EQ(playing.get(), 0);
  EXPECT_EQ(offset, 8000);
}

TEST_F(playback, a_sound_that_is_missing_or_malformed_or_a_call_that_ended_gives_minus_one) {
  host_.folder().write("var/short.wav", std::string("RIFF\x10\0\0\0WAVEfmt ", 16));
  host_.folder().write("var/nolength.msg", "callerid=100\n");
  for (const char* sound : {"absent", "short", "nolength", ""}) {
    long offset = 1234;
    EXPECT_EQ(hlv_control_streamfile(channel_.get(), sound, "#", "*", "0", nullptr, nullptr, 1000,
                                     &offset),
              -1)
        << sound;
    EXPECT_EQ(offset, 1234) << sound;
  }
  halvoran::channel_hangup(*channel_);
  long offset = 0;
  EXPECT_EQ(hlv_control_streamfile(channel_.get(), "eight", "#", "*", "0", nullptr, nullptr, 1000,
                                   &offset),
            -1);
}

}  // namespace
