// Calls on both stacks, placed by SIPp: the channel that a call makes, an INFO that the host sends
// inside it (hlv_sipinfo_send for the SIP channel driver, the session requests for the PJSIP
// stack), the end of the call at BYE, and an INFO for a call that has ended.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>

#include "halvoran/channel.h"
#include "halvoran/config.h"
#include "halvoran/res_pjsip.h"
#include "support/file.h"
#include "support/object.h"
#include "tests/host/two_peers.h"
#include "tests/rig/channels.h"
#include "tests/rig/rig.h"
#include "tests/rig/sipp.h"

namespace {

// What the PJSIP path sends, as the companion sends it from the session's serializer.
struct info_task {
  hlv_sip_session* session;
  const char* content_type_half[2];
  const char* body;
};

int send_pjsip_info(void* data) {
  const auto& task = *static_cast<info_task*>(data);
  pjsip_tx_data* request = nullptr;
  if (hlv_sip_create_request("INFO", task.session->dialog, task.session->endpoint, &request) != 0) {
    return -1;
  }
  const hlv_sip_body body{task.content_type_half[0], task.content_type_half[1], task.body};
  if (hlv_sip_add_header(request, "X-Event-Name", "zorbel.test") != 0 ||
      hlv_sip_add_header(request, "X-Second", "two") != 0 ||
      hlv_sip_add_body(request, &body) != 0) {
    pjsip_tx_data_dec_ref(request);
    return -1;
  }
  hlv_sip_session_send_request(task.session, request);
  return 0;
}

class calls : public two_peers::on_each_stack {
 protected:
  std::string prefix() const { return pjsip() ? "PJSIP/bob-" : "SIP/alice-"; }

  // The INFO with its headers in the order given and a JSON body.
  int send_info(hlv_channel* channel) const {
    const char* const body = R"({"state":"started"})";
    if (!pjsip()) {
      hlv_variable* const headers = hlv_variable_new("X-Event-Name", "zorbel.test");
      headers->next = hlv_variable_new("X-Second", "two");
      const int result = hlv_sipinfo_send(channel, headers, "application/json", body, nullptr);
      hlv_variables_destroy(headers);
      return result;
    }
    auto* const pvt = static_cast<hlv_sip_channel_pvt*>(hlv_channel_tech_pvt(channel));
    info_task task{pvt->session, {"application", "json"}, body};
    return hlv_sip_push_task_synchronous(pvt->session->serializer, send_pjsip_info, &task);
  }
};

TEST_P(calls, an_info_reaches_the_call_that_the_channel_stands_for_and_fails_once_it_ended) {
  ASSERT_TRUE(host_->booted());
  const std::string log = host_->folder().path() + "/messages.log";
  auto placed = std::async(std::launch::async, [&] {
    return rig::run_sipp({.scenario = "call.xml",
                          .host_address = address(),
                          .user = peer(),
                          .password = secret(),
                          .message_log = log});
  });
  support::ref<hlv_channel> held;
  ASSERT_TRUE(rig::wait_until([&] { return bool(held = rig::channel_named(prefix())); }))
      << placed.get().err;
  hlv_channel* const channel = held.get();
  EXPECT_TRUE(std::regex_match(hlv_channel_name(channel), std::regex(prefix() + "[0-9a-f]{8}")));
  EXPECT_EQ(hlv_channel_state(channel), HLV_STATE_UP);
  const std::string call_id = hlv_channel_tech(channel)->get_pvt_uniqueid(channel);

  ASSERT_EQ(send_info(channel), 0);
  const rig::finished ended = placed.get();
  ASSERT_EQ(ended.status, 0) << ended.err << support::read_file(log).value_or("");

  // The INFO as SIPp received it: in the call, with the headers in order and the body typed.
  const std::string messages = support::read_file(log).value_or("");
  const size_t info = messages.find("INFO sip:");
  ASSERT_NE(info, std::string::npos) << messages;
  const std::string request = messages.substr(info, messages.find("message sent", info) - info);
  EXPECT_NE(request.find("Call-ID: " + call_id), std::string::npos) << request;
  EXPECT_TRUE(std::regex_search(request, std::regex("X-Event-Name: zorbel.test\r?\n"
                                                    "X-Second: two\r?\n")))
      << request;
  EXPECT_TRUE(std::regex_search(request, std::regex("Content-Type: application/json")));
  EXPECT_NE(request.find(R"({"state":"started"})"), std::string::npos);

  // BYE took the channel out of the calls in progress; the one held still answers, and an INFO
  // for its call fails without sending.
  EXPECT_TRUE(rig::wait_until([&] { return !rig::channel_named(prefix()); }));
  EXPECT_EQ(hlv_channel_tech(channel)->get_pvt_uniqueid(channel), call_id);
  EXPECT_EQ(send_info(channel), -1);
}

TEST_P(calls, a_wrong_secret_makes_no_channel) {
  ASSERT_TRUE(host_->booted());
  const rig::finished refused = rig::run_sipp(
      {.scenario = "call.xml", .host_address = address(), .user = peer(), .password = "wrong"});
  EXPECT_NE(refused.status, 0);
  EXPECT_FALSE(rig::channel_named(prefix()));
}

INSTANTIATE_TEST_SUITE_P(stacks, calls, two_peers::both_stacks, two_peers::stack_name);

}  // namespace
