// The call queue methods on a loaded module in a host with queues: what a phone's agent sees of
// its queues, and what login, logout, pause and resume do to the host's queues, read back with
// QueueStatus.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "api/phone_method_internal_api/methods.h"
#include "module/lifecycle.h"
#include "support/channel.h"
#include "support/json.h"
#include "tests/rig/rig.h"
#include "tests/rig/sipp.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

using block = std::map<std::string, std::string>;

// The QueueMember events of the host's queues, as "queue location" -> headers.
std::map<std::string, block> members() {
  std::map<std::string, block> found;
  for (block& each : rig::run_action_blocks("Action: QueueStatus\r\n")) {
    if (each["Event"] == "QueueMember") found[each["Queue"] + " " + each["Location"]] = each;
  }
  return found;
}

// support has carol as a static member, sales nobody. alice's agent is a member of support, sales
// and ghost, which the host lacks; "watch" only looks at support.
constexpr char queues_conf[] = "[support]\nmember = SIP/carol,Carol\n\n[sales]\n";

constexpr char phones[] =
    "[general]\n"
    "[alice]\ntype = phone\nline = alice_line\napplication = support_app\n"
    "application = sales_app\napplication = watch\napplication = nowhere\n"
    "[alice_line]\ntype = line\n"
    "[support_app]\ntype = application\napplication = queue\nqueue = support\n"
    "location = SIP/alice_line\nmembername = Alice\npermission = details\n"
    "[sales_app]\ntype = application\napplication = queue\nqueue = SALES\n"
    "location = SIP/alice_line\npermission = overview\n"
    "[watch]\ntype = application\napplication = queue\nqueue = support\nmember = no\n"
    "permission = overview\n"
    "[carol]\ntype = phone\nline = carol_line\napplication = ghost_app\napplication = support_c\n"
    "[carol_line]\ntype = line\n"
    "[ghost_app]\ntype = application\napplication = queue\nqueue = ghost\nlocation = SIP/carol\n"
    "[support_c]\ntype = application\napplication = queue\nqueue = support\n"
    "location = SIP/carol\n";

class queues : public testing::Test {
 protected:
  queues()
      : sip_port_(rig::free_port()),
        host_({{"queues.conf", queues_conf},
               {"sip.conf", "[dave]\nsecret = dave-secret\n"},
               {"res_zorbel_phone.conf", phones}},
              rig::listening_on(0, sip_port_)) {}

  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(load_module(), 0);
  }
  void TearDown() override { unload_module(); }

  // The answer of one method as the phone would read it; {} for an empty answer.
  static json call(phone_method_json_handler handler, const char* phone, const json& parameters) {
    const ref<phone_user> user = phone_users_container().find(phone);
    EXPECT_TRUE(user) << phone;
    std::string response;
    if (user) handler(*user, parameters, response, "vimbrel.users.callQueues.test");
    return response.empty() ? json() : json::parse(response)["response"];
  }
  static json alice(phone_method_json_handler handler, const char* queue) {
    return call(handler, "alice",
                json::object({{"account_id", "alice_line"}, {"call_queue_account_id", queue}}));
  }

  static std::string error_of(const json& answer) {
    const json error = answer["errors"]["error"];
    return std::to_string(error["code"].as_integer().value_or(0)) + " " +
           error["message"].as_string().value_or("");
  }

  int sip_port_;
  rig::host host_;
};

TEST_F(queues, login_and_logout_change_the_members_of_the_queues_where_the_phone_is_an_agent) {
  json answer = alice(handle_request_json_queue_login, "all");
  EXPECT_EQ(answer["result"].dump(), R"({"success":{}})") << answer.dump();
  std::map<std::string, block> now = members();
  ASSERT_TRUE(now.contains("support SIP/alice_line"));
  EXPECT_EQ(now["support SIP/alice_line"]["Name"], "Alice");
  EXPECT_EQ(now["support SIP/alice_line"]["Membership"], "dynamic");
  EXPECT_TRUE(now.contains("sales SIP/alice_line"));
  EXPECT_EQ(now.size(), 3u);  // And carol, static.

  // Logged in already: nothing to do is no failure.
  answer = alice(handle_request_json_queue_login, "support");
  EXPECT_EQ(answer["result"].dump(), R"({"success":{}})") << answer.dump();

  answer = alice(handle_request_json_queue_logout, "Sales");
  EXPECT_EQ(answer["result"].dump(), R"({"success":{}})") << answer.dump();
  now = members();
  EXPECT_FALSE(now.contains("sales SIP/alice_line"));
  EXPECT_TRUE(now.contains("support SIP/alice_line"));

  // carol's member of support is static: logout leaves it, and answers success.
  answer = call(handle_request_json_queue_logout, "carol",
                json::object({{"account_id", "carol_line"}, {"call_queue_account_id", "all"}}));
  EXPECT_EQ(answer["result"].dump(), R"({"success":{}})") << answer.dump();
  EXPECT_TRUE(members().contains("support SIP/carol"));
}

TEST_F(queues, an_agent_change_that_the_host_refused_everywhere_is_an_error) {
  // ghost is no queue of the host's; support takes carol, who is there already, so QueueAdd is
  // not even tried for it.
  const json carol = json::object({{"account_id", "carol_line"}, {"call_queue_account_id", "all"}});
  const std::string refused = error_of(call(handle_request_json_queue_login, "carol", carol));
  EXPECT_EQ(refused.substr(0, 5), "10002");
  EXPECT_NE(refused.find("QueueAdd"), std::string::npos) << refused;

  // alice is a member of no queue yet, so the host refuses to pause her.
  const json answer = call(
      handle_request_json_queue_pause, "alice",
      json::object(
          {{"account_id", "alice_line"}, {"reason", ""}, {"call_queue_account_id", "support"}}));
  EXPECT_EQ(error_of(answer).substr(0, 5), "10002") << answer.dump();
  EXPECT_NE(error_of(answer).find("queue_pause_member"), std::string::npos) << answer.dump();

  // A queue that the phone has no application for: nothing to do.
  EXPECT_EQ(alice(handle_request_json_queue_resume, "billing")["result"].dump(),
            R"({"success":{}})");
}

TEST_F(queues, a_pause_reason_stays_one_header_and_resume_ends_the_pause) {
  ASSERT_EQ(alice(handle_request_json_queue_login, "all")["result"].dump(), R"({"success":{}})");
  json answer = call(handle_request_json_queue_pause, "alice",
                     json::object({{"account_id", "alice_line"},
                                   {"reason", "lunch\r\nAction: QueueRemove\nQueue: support\r"},
                                   {"call_queue_account_id", "ALL"}}));
  EXPECT_EQ(answer["result"].dump(), R"({"success":{}})") << answer.dump();
  std::map<std::string, block> now = members();
  ASSERT_TRUE(now.contains("support SIP/alice_line"));
  EXPECT_EQ(now["support SIP/alice_line"]["Paused"], "1");
  EXPECT_EQ(now["support SIP/alice_line"]["PausedReason"],
            "lunch  Action: QueueRemove Queue: support");
  EXPECT_EQ(now["sales SIP/alice_line"]["Paused"], "1");
  EXPECT_EQ(now["support SIP/carol"]["Paused"], "0");

  answer = alice(handle_request_json_queue_resume, "support");
  EXPECT_EQ(answer["result"].dump(), R"({"success":{}})") << answer.dump();
  now = members();
  EXPECT_EQ(now["support SIP/alice_line"]["Paused"], "0");
  EXPECT_EQ(now["sales SIP/alice_line"]["Paused"], "1");

  // An empty reason pauses without one.
  answer = call(
      handle_request_json_queue_pause, "alice",
      json::object(
          {{"account_id", "alice_line"}, {"reason", ""}, {"call_queue_account_id", "support"}}));
  EXPECT_EQ(answer["result"].dump(), R"({"success":{}})") << answer.dump();
  EXPECT_EQ(members()["support SIP/alice_line"]["PausedReason"], "");
}

TEST_F(queues, a_missing_parameter_is_named_in_the_order_that_the_method_reads_them) {
  const struct {
    phone_method_json_handler handler;
    json parameters;
    const char* missing;
  } cases[] = {
      {handle_request_json_queue_getlist, json::object(), "account_id"},
      {handle_request_json_queue_gettodaysstatus, json::object({{"account_id", "a"}}),
       "call_queue_account_id"},
      {handle_request_json_queue_login,
       json::object({{"account_id", json::integer(1)}, {"call_queue_account_id", "all"}}),
       "account_id"},
      {handle_request_json_queue_logout, json::object({{"account_id", "a"}}),
       "call_queue_account_id"},
      {handle_request_json_queue_pause,
       json::object({{"account_id", "a"}, {"call_queue_account_id", "all"}}), "reason"},
      {handle_request_json_queue_resume, json::object({{"account_id", "a"}}),
       "call_queue_account_id"},
  };
  for (const auto& each : cases) {
    const std::string error = error_of(call(each.handler, "alice", each.parameters));
    EXPECT_EQ(error.substr(0, 5), "10011") << each.missing;
    EXPECT_NE(error.find(each.missing), std::string::npos) << error;
  }
  EXPECT_EQ(members().size(), 1u);
}

TEST_F(queues, the_list_shows_the_agent_state_and_the_counts_that_each_permission_allows) {
  ASSERT_EQ(alice(handle_request_json_queue_login, "support")["result"].dump(),
            R"({"success":{}})");
  ASSERT_EQ(call(handle_request_json_queue_pause, "alice",
                 json::object({{"account_id", "alice_line"},
                               {"reason", "x"},
                               {"call_queue_account_id", "support"}}))["result"]
                .dump(),
            R"({"success":{}})");
  const json answer =
      call(handle_request_json_queue_getlist, "alice", json::object({{"account_id", "a"}}));
  const std::vector<json> list = answer["result"]["callQueues"]["callQueue"].elements();
  ASSERT_EQ(list.size(), 3u) << answer.dump();  // "nowhere" finds no application.
  // support: details, so the counts are texts; carol is not paused, alice is.
  EXPECT_EQ(list[0].dump(),
            R"({"name":"support","account_id":"support","paused_time":"1",)"
            R"("loggedin_status":"logged_in","total_members":"2","members_logged_in":"1",)"
            R"("callers_waiting":"0"})");
  // sales: not logged in.
  EXPECT_EQ(list[1].dump(),
            R"({"name":"SALES","account_id":"SALES","loggedin_status":"logged_out"})");
  // watch: no agent, so no state of its own and no counts.
  EXPECT_EQ(list[2].dump(),
            R"({"name":"support","account_id":"support","loggedin_status":"manager"})");

  // With overview, the member count is a number.
  ASSERT_EQ(alice(handle_request_json_queue_login, "sales")["result"].dump(), R"({"success":{}})");
  const json again =
      call(handle_request_json_queue_getlist, "alice", json::object({{"account_id", "a"}}));
  EXPECT_EQ(again["result"]["callQueues"]["callQueue"].elements().at(1).dump(),
            R"({"name":"SALES","account_id":"SALES","loggedin_status":"logged_in",)"
            R"("total_members":1})");
}

TEST_F(queues, todays_status_counts_members_and_waiting_callers) {
  ASSERT_EQ(alice(handle_request_json_queue_login, "support")["result"].dump(),
            R"({"success":{}})");
  auto placed = std::async(std::launch::async, [&] {
    return rig::run_sipp({.scenario = "queue_call.xml",
                          .host_address = rig::listen_at(sip_port_),
                          .user = "dave",
                          .password = "dave-secret",
                          .keys = {"destination", "support"}});
  });
  json status;
  ASSERT_TRUE(rig::wait_until([&] {
    status = alice(handle_request_json_queue_gettodaysstatus, "Support")["result"]["callQueue"];
    return status["overview"]["callers_waiting"].as_string() == "1";
  })) << status.dump();
  EXPECT_EQ(status["account_id"].as_string(), "Support");
  EXPECT_EQ(status["overview"].dump(),
            R"({"total_members":"2","logged_in_count":"2","members_on_call":"0",)"
            R"("callers_waiting":"1","total_calls":"0","completed_calls_today":"0",)"
            R"("abandoned_calls":"0","redirected_calls":"0","longest_queue_length":"0",)"
            R"("avg_entry_position":"0"})");
  EXPECT_EQ(status["my_status"].dump(), R"({"login_status":""})");
  EXPECT_EQ(status["detailed_view"]["queue_members"].dump(),
            R"({"queue_member":[{"loggedin_status":"permanent","fullname":"Carol"},)"
            R"({"loggedin_status":"logged_in","fullname":"Alice"}]})");
  const std::vector<json> waiting =
      status["detailed_view"]["waiting_callers"]["waiting_caller"].elements();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0]["talking_to_number"].as_string(), "dave");
  EXPECT_EQ(waiting[0]["position"].as_string(), "1");

  // The caller hangs up once told anything inside the call.
  for (const auto& channel : support::channels_named("SIP/dave-")) {
    hlv_sipinfo_send(channel.get(), nullptr, nullptr, nullptr, nullptr);
  }
  EXPECT_EQ(placed.get().status, 0);

  // sales shows only an overview; a queue that the host lacks gets no answer at all.
  const json sales = alice(handle_request_json_queue_gettodaysstatus, "sales")["result"];
  EXPECT_FALSE(sales["callQueue"]["detailed_view"]) << sales.dump();
  EXPECT_EQ(sales["callQueue"]["overview"]["total_members"].as_string(), "0");
  EXPECT_FALSE(call(handle_request_json_queue_gettodaysstatus, "carol",
                    json::object({{"account_id", "c"}, {"call_queue_account_id", "ghost"}})));
}

}  // namespace
}  // namespace zorbel
