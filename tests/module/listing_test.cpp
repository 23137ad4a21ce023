// The administrators' views of the sessions: the console command and the manager list.
#include <gtest/gtest.h>

#include <regex>

#include "halvoran/manager.h"
#include "host/cli/registry.h"
#include "host/clock.h"
#include "module/res_zorbel_phone.h"
#include "tests/module/message_layer.h"
#include "users/phone_users/store.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

using testing_layer::new_session;

class listing : public testing_layer::message_layer {
 protected:
  void SetUp() override {
    message_layer::SetUp();
    hlv_manager_register2("KVEXShowPhones", 2, manager_action<action_kvex_show_phones>, nullptr);
  }
  void TearDown() override {
    hlv_manager_unregister("KVEXShowPhones");
    message_layer::TearDown();
  }
};

TEST_F(listing, with_no_sessions_both_views_are_empty) {
  const auto shown = halvoran::cli::execute("zorbel_phones show sessions");
  EXPECT_EQ(shown.status, halvoran::cli::outcome::success);
  EXPECT_EQ(shown.output,
            "---- Zorbel Phone Module Active Sessions ---- \n--- Total active sessions:0 ---\n");
  EXPECT_EQ(rig::run_action("Action: KVEXShowPhones\n"),
            "Response: Success\r\nEventList: start\r\nMessage: KVEX phone list will follow\r\n\r\n"
            "Event: KVEXShowPhonesComplete\r\nEventList: Complete\r\nListItems: 0\r\n\r\n");

  // The command lives as long as the message layer.
  unload();
  EXPECT_EQ(halvoran::cli::execute("zorbel_phones show sessions").status,
            halvoran::cli::outcome::unknown);
}

TEST_F(listing, the_console_shows_every_session_whatever_its_state) {
  const auto fresh = new_session("");
  const auto kept = new_session("00:11:22:33:44:55");
  ASSERT_TRUE(fresh && kept);
  phone_msg_session_mark_authenticated(kept.get(), "pjsip:10.0.0.5:5060;transport=tcp");
  halvoran::clock_advance(std::chrono::seconds(3));

  const std::string output = halvoran::cli::execute("zorbel_phones show sessions").output;
  const std::string rows[] = {
      "SessionID:" + fresh->id +
          " SecondsAlive:3       SecondsLastActivity:3       URI:pjsip:10.0.0.5:5060          "
          "Auth:No  Inactive:No  Configured: No  MAC:NONE\n",
      "SessionID:" + kept->id +
          " SecondsAlive:3       SecondsLastActivity:3       "
          "URI:pjsip:10.0.0.5:5060;transport=tcp Auth:Yes Inactive:No  Configured: No  "
          "MAC:00:11:22:33:44:55\n",
  };
  for (const std::string& row : rows) EXPECT_NE(output.find(row), output.npos) << output;
  EXPECT_TRUE(output.ends_with("--- Total active sessions:2 ---\n")) << output;
}

TEST_F(listing, the_manager_list_cuts_a_long_action_id_in_its_events_only) {
  const auto session = new_session("");
  ASSERT_TRUE(session);
  const std::string id(100, 'a');
  const std::string listed = rig::run_action("Action: KVEXShowPhones\nActionID: " + id + "\n");
  // The ActionID line of an event, CR LF included, keeps to 79 characters.
  const std::string cut = id.substr(0, 79 - 12);
  EXPECT_NE(listed.find("Event: KVEXShowPhonesList\r\nActionID: " + cut +
                        "\r\nSessionID: " + session->id +
                        "\r\nSecondsAlive: 0\r\nSecondsLastActivity: 0\r\n"
                        "Contact: sip:phone@10.0.0.5:5060\r\nURI: pjsip:10.0.0.5:5060\r\n"
                        "Auth: 0\r\nInactive: 0\r\nConfigured: 0\r\nMAC: \r\n"
                        "UserAgent: Zorbel T42 1.0\r\n\r\n"),
            listed.npos)
      << listed;
  EXPECT_NE(listed.find("Event: KVEXShowPhonesComplete\r\nActionID: " + id +
                        "\r\nEventList: Complete\r\nListItems: 1\r\n\r\n"),
            listed.npos)
      << listed;
}

TEST_F(listing, the_manager_list_names_the_phone_that_took_a_token_from_that_mac) {
  phone_store_create();
  const auto user = phone_user_create("ann");
  phone_user_link(*user);
  phone_user_token_set_last_info(user.get(), "pjsip:10.0.0.9:5060;transport=tcp", nullptr,
                                 "00:11:22:33:44:55");
  const auto owned = new_session("00:11:22:33:44:55");
  const auto other = new_session("00:11:22:33:44:66");
  const auto bare = new_session("");
  ASSERT_TRUE(owned && other && bare);

  const std::string listed = rig::run_action("Action: KVEXShowPhones\n");
  phone_store_release();
  int named = 0;
  for (size_t start = 0, end; (end = listed.find("\r\n\r\n", start)) != listed.npos;
       start = end + 4) {
    const std::string event = listed.substr(start, end + 2 - start);
    if (!event.starts_with("Event: KVEXShowPhonesList\r\n")) continue;
    const bool owner = event.find("SessionID: " + owned->id + "\r\n") != event.npos;
    EXPECT_EQ(event.ends_with("UserAgent: Zorbel T42 1.0\r\nUsername: ann\r\n"
                              "TokenURI: pjsip:10.0.0.9:5060;transport=tcp\r\n"),
              owner)
        << event;
    EXPECT_EQ(event.find("Username:") != event.npos, owner) << event;
    named += owner;
  }
  EXPECT_EQ(named, 1) << listed;
}

}  // namespace
}  // namespace zorbel
