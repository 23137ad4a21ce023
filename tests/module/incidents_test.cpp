// Failed authentications counted per source address, listed and removed through the manager,
// and forgotten after ten quiet minutes of the host's clock.
#include <gtest/gtest.h>

#include <regex>

#include "halvoran/manager.h"
#include "host/clock.h"
#include "module/phone_auth.h"
#include "module/phone_message/transaction.h"
#include "tests/rig/rig.h"

namespace zorbel {
namespace {

ref<phone_msg_transaction> failed_request(const char* uri, const char* mac,
                                          const char* user_agent = "Zorbel T42") {
  auto transaction = make_object<phone_msg_transaction>();
  transaction->first_msg = ref<hlv_msg>::adopt(hlv_msg_alloc());
  hlv_msg_set_var(transaction->first_msg.get(), "X-Zorbel-AppServer-Response-URI", uri);
  if (user_agent) hlv_msg_set_var(transaction->first_msg.get(), "User-Agent", user_agent);
  transaction->mac = mac;
  return transaction;
}

constexpr std::pair<const char*, hlvman_action_fn*> actions[] = {
    {"KVEXShowIncidents", manager_action<action_kvex_show_incidents>},
    {"KVEXRemoveIncident", manager_action<action_kvex_remove_incident>},
};

class incidents : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(phone_auth_init(), 0);
    for (const auto& [name, handler] : actions) hlv_manager_register2(name, 2, handler, nullptr);
  }
  void TearDown() override {
    for (const auto& [name, handler] : actions) hlv_manager_unregister(name);
    phone_auth_unload();
  }

  rig::host host_;
};

TEST_F(incidents, an_address_is_counted_whatever_its_port_and_mac) {
  testing::internal::CaptureStderr();
  const char* const uris[] = {"pjsip:10.0.0.5:5060", "pjsip:100@10.0.0.5:5070;transport=tcp",
                              "sip:10.0.0.5", "pjsip:10.0.0.5:5060", "pjsip:10.0.0.5:5060"};
  int n = 0;
  for (const char* uri : uris) {
    const auto request = failed_request(uri, n++ == 0 ? "00:11:22:33:44:55" : "66:77:88:99:AA:BB");
    EXPECT_EQ(phone_auth_issue_alert(*request, "invalid credentials"), 0) << uri;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  for (int count = 1; count <= 4; ++count) {
    EXPECT_NE(log.find("reason 'invalid credentials' count=" + std::to_string(count) + "\n"),
              log.npos)
        << count;
  }
  EXPECT_NE(log.find("Auth failed for ip '10.0.0.5' mac '66:77:88:99:AA:BB' reason 'invalid "
                     "credentials' count=5 ALERT\n"),
            log.npos)
      << log;

  const std::string listed = rig::run_action("Action: KVEXShowIncidents\nActionID: 9\n");
  EXPECT_TRUE(std::regex_search(
      listed, std::regex("Event: KVEXShowIncidentsList\r\nActionID: 9\r\nIPAddress: 10.0.0.5\r\n"
                         "MAC: 00:11:22:33:44:55\r\nUserAgent: Zorbel T42\r\n"
                         "SecondsFirstIncident: 0\r\nSecondsLastIncident: 0\r\n"
                         "IncidentCount: 5\r\nReason: invalid credentials\r\nBlocking: Yes\r\n"
                         "AlertSent: No\r\n\r\n")))
      << listed;
  EXPECT_NE(listed.find("Event: KVEXShowIncidentsComplete\r\nActionID: 9\r\nEventList: "
                        "Complete\r\nListItems: 1\r\n\r\n"),
            listed.npos)
      << listed;
}

TEST_F(incidents, the_key_of_an_ipv6_address_is_the_whole_address) {
  for (const char* uri :
       {"pjsip:[2001:db8::1]:5060", "pjsip:[2001:db8::1]:5070", "pjsip:[2001:db8::2]:5060"}) {
    EXPECT_EQ(phone_auth_issue_alert(*failed_request(uri, ""), "invalid credentials"), 0);
  }
  const std::string listed = rig::run_action("Action: KVEXShowIncidents\n");
  EXPECT_NE(listed.find("IPAddress: 2001:db8::1\r\n"), listed.npos) << listed;
  EXPECT_NE(listed.find("IPAddress: 2001:db8::2\r\n"), listed.npos) << listed;
  EXPECT_NE(listed.find("ListItems: 2\r\n"), listed.npos) << listed;
}

TEST_F(incidents, requests_that_name_no_source_are_not_recorded) {
  EXPECT_EQ(phone_auth_issue_alert(*failed_request("", "m"), "invalid credentials"), -1);
  EXPECT_EQ(phone_auth_issue_alert(*failed_request("nocolon", "m"), "invalid credentials"), -1);
  EXPECT_EQ(phone_auth_issue_alert(*failed_request("pjsip:10.0.0.7", "m", nullptr), "x"), -1);
  EXPECT_NE(rig::run_action("Action: KVEXShowIncidents\n").find("ListItems: 0\r\n"),
            std::string::npos);
}

TEST_F(incidents, ten_quiet_minutes_forget_an_address) {
  ASSERT_EQ(phone_auth_issue_alert(*failed_request("pjsip:10.0.0.5", ""), "invalid config pass"),
            0);
  halvoran::clock_advance(std::chrono::seconds(600));
  phone_auth_expire_problems();
  EXPECT_NE(rig::run_action("Action: KVEXShowIncidents\n").find("ListItems: 1\r\n"),
            std::string::npos);
  halvoran::clock_advance(std::chrono::seconds(1));
  phone_auth_expire_problems();
  EXPECT_NE(rig::run_action("Action: KVEXShowIncidents\n").find("ListItems: 0\r\n"),
            std::string::npos);
}

TEST_F(incidents, the_manager_removes_an_address_it_names_exactly) {
  ASSERT_EQ(phone_auth_issue_alert(*failed_request("pjsip:10.0.0.5", ""), "invalid credentials"),
            0);
  const struct {
    const char* action;
    const char* answer;
  } cases[] = {
      {"Action: KVEXRemoveIncident\nActionID: 3\n", "Response: Failure\r\nActionID: 3\r\n\r\n"},
      {"Action: KVEXRemoveIncident\nIPAddress: 10.0.0.6\n", "Response: Failure\r\n\r\n"},
      {"Action: KVEXRemoveIncident\nIPAddress: 10.0.0.5\nActionID: 4\n",
       "Response: Success\r\nActionID: 4\r\n\r\n"},
      {"Action: KVEXRemoveIncident\nIPAddress: 10.0.0.5\n", "Response: Failure\r\n\r\n"},
  };
  for (const auto& each : cases)
    EXPECT_EQ(rig::run_action(each.action), each.answer) << each.action;
  EXPECT_NE(rig::run_action("Action: KVEXShowIncidents\n").find("ListItems: 0\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zorbel
