// Pushes to phones: the reconfigure event from the console and the manager, events, and what each
// caller is told when the phone cannot be reached or the send fails.
#include "users/phone_users/push.h"

#include <gtest/gtest.h>

#include "halvoran/manager.h"
#include "host/cli/registry.h"
#include "module/res_zorbel_phone.h"
#include "tests/module/provisioning.h"
#include "users/phone_users/token.h"

namespace zorbel {
namespace {

using namespace provisioning;
using halvoran::cli::execute;

// The part before the first colon names the stack that sends, so a URI with another word there
// makes a send fail, as a later test does on purpose.
constexpr char uri[] = "pjsip:127.0.0.1:5071";
// The manager returns this text whole. The console puts the phone's name after the first word.
constexpr char not_contacted[] =
    "Phone has not contacted the server.  The server is unaware of the location of this device "
    "and can not reconfigure it at this time.";

std::string reconfigure_action(const std::string& name) {
  return rig::run_action("Action: ZorbelPhoneReconfigure\nPhoneName: " + name + "\n");
}

// Answers are compared as whole strings, so the line ends and the closing blank line are part of
// what is checked, and an extra header in an answer fails the test.
std::string success(const std::string& message) {
  return "Response: Success\r\nMessage: " + message + "\r\n\r\n";
}
std::string error(const std::string& message) {
  return "Response: Error\r\nMessage: " + message + "\r\n\r\n";
}

class pushes : public provisioning_test {
 protected:
  // The base must come first, since it loads the module and its phones. Building a token for alice
  // with this session and URI is what makes her reachable; bob gets neither, so the tests use him
  // as the phone that was not heard from. The outbox is emptied last, so that what is counted
  // later was sent by the test itself.
  void SetUp() override {
    provisioning_test::SetUp();
    session_ = make_session(alice_mac, uri);
    ASSERT_TRUE(session_);
    phone_user_config_token_build(*known_user("alice"), alice_mac, session_->id, uri);
    outbox::clear();
  }

  // The messages sent since the last call, each decrypted as the phone reads it.
  std::vector<std::pair<ref<hlv_msg>, std::string>> pushed() {
    std::vector<std::pair<ref<hlv_msg>, std::string>> opened;
    for (const ref<hlv_msg>& each : everything_sent()) {
      // Each message is opened alone, as a list of one chunk. One that cannot be decrypted gives
      // the marker text, so the comparison of bodies fails and shows it.
      opened.emplace_back(each, phone_decrypt({each}).value_or("<undecryptable>"));
    }
    return opened;
  }

  ref<phone_msg_session> session_;
};

TEST_F(pushes, a_reconfigure_reaches_the_phone_on_its_session) {
  const struct {
    const char* label;
    std::function<void()> ask;
  } askers[] = {
      {"call", [] { EXPECT_EQ(phone_user_reconfigure(*known_user("alice")), 0); }},
      {"manager",
       [] {
         EXPECT_EQ(reconfigure_action("alice"), success("Reconfigure message successfully sent"));
       }},
      {"console",
       [] {
         EXPECT_EQ(execute("zorbel_phones reconfigure phone alice").output,
                   "Phone 'Alice Archer' will reconfigure shortly.\n");
       }},
      {"all, by the manager",
       [] {
         EXPECT_EQ(rig::run_action("Action: ZorbelPhoneReconfigureAll\n"),
                   success("Reconfigure message successfully sent to all known device locations."));
       }},
      {"all, by the console",
       [] {
         EXPECT_EQ(execute("zorbel_phones reconfigure all").output,
                   "Reconfigure message successfully sent to all known device locations.\n");
       }},
  };
  // Reading the messages inside the loop gives every asker a count of its own: one message for
  // alice, whether she was named or all phones were asked.
  for (const auto& each : askers) {
    SCOPED_TRACE(each.label);
    each.ask();
    const auto sent = pushed();
    ASSERT_EQ(sent.size(), 1u) << "bob was never heard from";
    EXPECT_EQ(var(sent[0].first, header::event_name), "zorbel.config.update");
    EXPECT_EQ(var(sent[0].first, header::session), session_->id);
    EXPECT_EQ(sent[0].second, "Command: <config></config>");
  }
}

TEST_F(pushes, a_phone_that_cannot_be_reached_is_reported_so) {
  const ref<phone_user> bob = user("bob");
  ASSERT_TRUE(bob);
  // bob is configured, so he is found, but he has no known address. That is a different answer
  // from the one for carol, who has no section at all.
  EXPECT_EQ(phone_user_reconfigure(*bob), -1);
  EXPECT_EQ(reconfigure_action("bob"), error(not_contacted));
  // Six characters are dropped, "Phone " with its space, because the console has already written
  // them before the quoted name.
  EXPECT_EQ(execute("zorbel_phones reconfigure phone bob").output,
            "Phone 'bob' " + std::string(not_contacted).substr(6) + "\n");
  EXPECT_EQ(reconfigure_action("carol"), error("Could not find user to reconfigure."));
  EXPECT_EQ(rig::run_action("Action: ZorbelPhoneReconfigure\n"),
            error("PhoneName argument is empty."));
  EXPECT_EQ(execute("zorbel_phones reconfigure phone carol").output,
            "Could not find user with name 'carol' to reconfigure.\n");
  for (const char* words :
       {"zorbel_phones reconfigure phone", "zorbel_phones reconfigure phone a b"}) {
    EXPECT_EQ(execute(words).output, "Usage zorbel_phones reconfigure phone [<phone name>]\n");
  }

  // A send that fails is no success: here the phone's address names no stack.
  {
    // The braces matter: the lock on alice ends with them, before the calls below work on her.
    const ref<phone_user> alice = user("alice");
    const object_lock lock(*alice);
    alice->last_uri = "nowhere:127.0.0.1:5071";
  }
  EXPECT_EQ(phone_user_reconfigure(*known_user("alice")), -1);
  EXPECT_EQ(phone_user_send_event(user("alice").get(), "zorbel.parkingLot.parked", "x"), -1);
  // The manager uses the same words for a failed send as for a phone that was not heard from.
  EXPECT_EQ(reconfigure_action("alice"), error(not_contacted));

  // Nor is a session that has gone.
  phone_user_token_set_last_info(user("alice").get(), uri, nullptr, nullptr);
  // The good address was put back just above, so the failures from here on come from the ended
  // session alone.
  phone_msg_session_invalidate(session_);
  EXPECT_EQ(phone_user_reconfigure(*known_user("alice")), -1);
  EXPECT_EQ(phone_user_send_event(user("alice").get(), "zorbel.parkingLot.parked", "x"), -1);
  // Success here does not mean that a phone was reached: alice's session is gone, bob has no
  // address, and the answer is the same.
  EXPECT_EQ(rig::run_action("Action: ZorbelPhoneReconfigureAll\n"),
            success("Reconfigure message successfully sent to all known device locations."));
  EXPECT_TRUE(pushed().empty());
}

TEST_F(pushes, an_assignment_update_resets_the_session_and_other_events_pass_as_they_are) {
  // The exact lower-case name selects the reset. The next call differs only in its capitals and
  // goes out as an ordinary event, so the comparison of names heeds case.
  EXPECT_EQ(phone_user_send_event(user("alice").get(), "zorbel.assignment.update", "<reset/>"), 0);
  EXPECT_EQ(phone_user_send_event(user("alice").get(), "Zorbel.Assignment.Update", "<x/>"), 0);
  EXPECT_EQ(phone_user_send_event(user("bob").get(), "zorbel.parkingLot.parked", "<x/>"), -1);
  EXPECT_EQ(phone_user_send_event(nullptr, "zorbel.parkingLot.parked", "<x/>"), -1);
  const auto sent = pushed();
  ASSERT_EQ(sent.size(), 2u);
  // The reset has a fixed id and an error id in place of an event name, and its body is the
  // caller's text followed by the error element.
  EXPECT_EQ(var(sent[0].first, header::id), "bootcReset");
  EXPECT_EQ(var(sent[0].first, header::error_id), "-398");
  EXPECT_FALSE(var(sent[0].first, header::event_name));
  EXPECT_EQ(sent[0].second, "Command: <reset/><error msg=\"Session Timeout\" />");
  EXPECT_EQ(var(sent[1].first, header::event_name), "Zorbel.Assignment.Update");
  EXPECT_FALSE(var(sent[1].first, header::error_id));
  EXPECT_EQ(sent[1].second, "Command: <x/>");
}

}  // namespace
}  // namespace zorbel
