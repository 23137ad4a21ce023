// Calls that the host places, on both stacks, to a SIPp peer that registered: the added header
// arrives with the INVITE, the answered call runs its application with the module in use, the
// keys pressed in the call drive the playback, and stopping the host hangs the call up.
#include "halvoran/dial.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "halvoran/channel.h"
#include "halvoran/module.h"
#include "halvoran/pbx.h"
#include "halvoran/playback.h"
#include "host/clock.h"
#include "host/modules/loader.h"
#include "host/modules/records.h"
#include "support/file.h"
#include "support/handle.h"
#include "tests/host/two_peers.h"
#include "tests/rig/rig.h"
#include "tests/rig/sipp.h"

namespace {

using dial_handle = support::handle<hlv_dial, hlv_dial_destroy>;

// What the application saw, written on the channel's thread.
struct probe_record {
  std::mutex lock;
  std::string channel;
  std::string data;
  int use_count = -1;
  std::vector<std::pair<long, hlv_playback_event>> positions;
  std::optional<int> result;
  long offset = -1;
  bool keys = true;  // Plays with forward "#", rewind "*" and stop "0"; else with no keys.
};
probe_record probe;
hlv_module_info probe_info{.load = [] { return static_cast<int>(HLV_MODULE_LOAD_SUCCESS); },
                           .unload = [] { return 0; },
                           .name = "probe",
                           .key = HALVORAN_MODULE_KEY};

int probe_use_count() {
  for (const auto& each : halvoran::module_summaries()) {
    if (each.file_name == "probe.so") return each.use_count;
  }
  return -1;
}

void on_position(hlv_channel*, long position_ms, hlv_playback_event event) {
  const std::scoped_lock lock(probe.lock);
  probe.positions.emplace_back(position_ms, event);
}

int probe_exec(hlv_channel* channel, const char* data) {
  bool keys = false;
  {
    const std::scoped_lock lock(probe.lock);
    probe.channel = hlv_channel_name(channel);
    probe.data = data ? data : "";
    probe.use_count = probe_use_count();
    keys = probe.keys;
  }
  long offset = 0;
  const int result = hlv_control_streamfile_w_cb(channel, "minute", keys ? "#" : nullptr,
                                                 keys ? "*" : nullptr, keys ? "0" : nullptr,
                                                 nullptr, nullptr, 5000, &offset, on_position);
  const std::scoped_lock lock(probe.lock);
  probe.result = result;
  probe.offset = offset;
  return 0;
}

class dial : public two_peers::on_each_stack {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_->booted());
    host_->folder().write("var/minute.wav", rig::wav_header(60));
    {
      const std::scoped_lock lock(probe.lock);
      probe.channel.clear();
      probe.data.clear();
      probe.use_count = -1;
      probe.positions.clear();
      probe.result.reset();
      probe.offset = -1;
      probe.keys = true;
    }
    // A module of the test's own, running, whose application the call runs.
    hlv_module_register(&probe_info);
    halvoran::set_library(*probe_info.self, nullptr, &probe_info);
    halvoran::set_state(*probe_info.self, halvoran::module_state::running);
    ASSERT_EQ(hlv_register_application2("Probe", probe_exec, probe_info.self), 0);
  }

  void TearDown() override { hlv_unregister_application("Probe"); }

  // Registers the phone's port, then answers the host's call there with SIPp.
  std::future<rig::finished> answer_at_phone(const std::string& log) {
    rig::run_sipp({.scenario = "register.xml",
                   .host_address = address(),
                   .user = peer(),
                   .password = secret(),
                   .port = phone_port_,
                   .keys = {"ua", "Zorbel Z9 1.0", "expires", "600"}});
    EXPECT_NE(contact(), "");
    auto answering = std::async(std::launch::async, [this, log] {
      return rig::run_sipp({.scenario = "answer.xml",
                            .host_address = address(),
                            .user = peer(),
                            .port = phone_port_,
                            .message_log = log});
    });
    // A call sent before SIPp listens would be refused by the port.
    EXPECT_TRUE(rig::wait_until([this] { return rig::udp_port_taken(phone_port_); }));
    return answering;
  }

  // A dial of the peer, prepared, with the event header and the probe on answer.
  dial_handle prepared() const {
    dial_handle made(hlv_dial_create());
    EXPECT_EQ(hlv_dial_append(made.get(), pjsip() ? "PJSIP" : "SIP", peer().c_str()), 0);
    EXPECT_EQ(hlv_dial_prerun(made.get()), 0);
    hlv_channel* const channel = hlv_dial_get_channel(made.get(), 0);
    EXPECT_NE(channel, nullptr);
    if (!channel) return made;
    if (pjsip()) {
      EXPECT_EQ(pbx_builtin_setvar_helper(channel, "PJSIP_HEADER(add,X-Event-Name)",
                                          "zorbel.incomingCall.voicemail"),
                0);
    } else {
      EXPECT_EQ(pbx_builtin_setvar_helper(channel, "__SIPADDHEADER1",
                                          "X-Event-Name:zorbel.incomingCall.voicemail"),
                0);
    }
    EXPECT_EQ(hlv_dial_option_global_enable(made.get(), HLV_DIAL_OPTION_ANSWER_EXEC,
                                            "Probe,mailbox@ctx,INBOX,msg0001"),
              0);
    return made;
  }

  const int phone_port_ = rig::free_port();
  rig::held_clock clock_;
};

TEST_P(dial, reaches_the_phone_with_its_header_and_runs_the_application_that_the_keys_drive) {
  const std::string log = host_->folder().path() + "/messages.log";
  auto phone = answer_at_phone(log);
  dial_handle placed = prepared();
  hlv_channel* const channel = hlv_dial_get_channel(placed.get(), 0);
  ASSERT_NE(channel, nullptr);
  const std::string name = hlv_channel_name(channel);
  EXPECT_TRUE(std::regex_match(
      name, std::regex((pjsip() ? "PJSIP/bob-" : "SIP/alice-") + std::string("[0-9a-f]{8}"))));
  const std::string call_id = hlv_channel_tech(channel)->get_pvt_uniqueid(channel);

  ASSERT_EQ(hlv_dial_run(placed.get()), HLV_DIAL_RESULT_ANSWERED);
  {
    const std::scoped_lock lock(probe.lock);
    EXPECT_EQ(probe.channel, name);
    EXPECT_EQ(probe.data, "mailbox@ctx,INBOX,msg0001");
    EXPECT_EQ(probe.use_count, 1);
    // "#" twice and "*" jump 5 s each on a clock that stands still; "0" stops where it is.
    const std::vector<std::pair<long, hlv_playback_event>> expected = {
        {5000, HLV_PLAYBACK_FORWARD}, {10000, HLV_PLAYBACK_FORWARD}, {5000, HLV_PLAYBACK_REWIND}};
    EXPECT_EQ(probe.positions, expected);
    EXPECT_EQ(probe.result, '0');
    EXPECT_EQ(probe.offset, 5000);
  }
  EXPECT_EQ(probe_use_count(), 0);

  // Destroying the dial sends the BYE that the phone waits for.
  placed.reset();
  const rig::finished ended = phone.get();
  const std::string messages = support::read_file(log).value_or("");
  ASSERT_EQ(ended.status, 0) << ended.err << messages;
  const size_t invite = messages.find("INVITE sip:");
  ASSERT_NE(invite, std::string::npos) << messages;
  const std::string request = messages.substr(invite, messages.find("\n\n", invite) - invite);
  EXPECT_NE(request.find("Call-ID: " + call_id), std::string::npos) << request;
  EXPECT_TRUE(
      std::regex_search(request, std::regex("\nX-Event-Name: zorbel.incomingCall.voicemail\r?\n")))
      << request;
}

TEST_P(dial, stopping_the_host_hangs_up_the_call_and_waits_for_it_while_unload_is_refused) {
  {
    const std::scoped_lock lock(probe.lock);
    probe.keys = false;  // Plays on until the call ends.
  }
  const std::string log = host_->folder().path() + "/messages.log";
  auto phone = answer_at_phone(log);
  dial_handle placed = prepared();
  auto running = std::async(std::launch::async, [&] { return hlv_dial_run(placed.get()); });
  ASSERT_TRUE(rig::wait_until([] {
    const std::scoped_lock lock(probe.lock);
    return !probe.channel.empty();
  }));
  // The phone has pressed its keys, and had them answered, before the host goes.
  ASSERT_TRUE(rig::wait_until([&] {
    const std::string messages = support::read_file(log).value_or("");
    const size_t sent = messages.find("CSeq: 4 INFO");
    return sent != std::string::npos &&
           messages.find("CSeq: 4 INFO", sent + 1) != std::string::npos;
  }));
  const halvoran::module_outcome unload = halvoran::unload_module("probe");
  EXPECT_FALSE(unload.ok) << unload.message;

  host_.reset();
  // The host waited for the call's thread to leave the dial before it finished stopping.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(running.get(), HLV_DIAL_RESULT_ANSWERED);
  {
    const std::scoped_lock lock(probe.lock);
    EXPECT_EQ(probe.result, -1);
  }
  placed.reset();
  EXPECT_EQ(phone.get().status, 0);
}

TEST_P(dial, refuses_what_cannot_be_reached) {
  const dial_handle unknown_tech(hlv_dial_create());
  EXPECT_EQ(hlv_dial_append(unknown_tech.get(), "IAX", peer().c_str()), -1);
  EXPECT_EQ(hlv_dial_append(unknown_tech.get(), pjsip() ? "PJSIP" : "SIP", ""), -1);
  EXPECT_EQ(hlv_dial_prerun(unknown_tech.get()), -1);
  // Known, but without a registration, or not known at all.
  for (const std::string& name : {peer(), std::string("nobody")}) {
    const dial_handle made(hlv_dial_create());
    ASSERT_EQ(hlv_dial_append(made.get(), pjsip() ? "PJSIP" : "SIP", name.c_str()), 0);
    EXPECT_EQ(hlv_dial_prerun(made.get()), -1) << name;
    EXPECT_EQ(hlv_dial_get_channel(made.get(), 0), nullptr);
    EXPECT_EQ(hlv_dial_run(made.get()), HLV_DIAL_RESULT_FAILED);
  }
}

INSTANTIATE_TEST_SUITE_P(stacks, dial, two_peers::both_stacks, two_peers::stack_name);

}  // namespace
