// voicemail.play called as the method frame calls it: SIPp as the phone's registered line takes the
// call, which carries the event header, presses "#" and "*" and follows the position events; and
// the answers when no call can be placed or the request is wrong.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "api/phone_method_internal_api/methods.h"
#include "halvoran/channel.h"
#include "module/lifecycle.h"
#include "support/channel.h"
#include "support/json.h"
#include "tests/api/sipp_line.h"
#include "tests/rig/rig.h"
#include "users/phone_users/store.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr char method[] = "vimbrel.users.voicemail.play";
constexpr char message_id[] = "1700000000-0000abcd";

// alice's line is of the SIP channel driver, carol's of no technology; the three phones share one
// mailbox, whose INBOX holds a message of 60 seconds. The phone presses while the
// clock is held, so the position moves by the keys alone.
constexpr char phones[] =
    "[general]\nmessage_delay = 0\n"
    "[alice]\ntype = phone\nmac = 001565000001\nline = alice_line\n"
    "[alice_line]\ntype = line\ntech = SIP\nmailbox = 201@default\n"
    "[bob]\ntype = phone\nmac = 001565000002\nline = bob_line\n"
    "[bob_line]\ntype = line\ntech = SIP\nmailbox = 201@default\n"
    "[carol]\ntype = phone\nmac = 001565000003\nline = carol_line\n"
    "[carol_line]\ntype = line\nmailbox = 201@default\n";
constexpr char message_record[] =
    "msg_id=1700000000-0000abcd\ncallerid=\"Dave\" <300>\norigtime=1700000000\nduration=60\n";

class voicemail_host : public testing::Test {
 protected:
  voicemail_host()
      : sip_port_(rig::free_port()),
        host_({{"res_zorbel_phone.conf", phones},
               {"sip.conf", "[alice_line]\nsecret = alice-secret\n"},
               {"voicemail.conf", "[default]\n201 => 1234,Alice\n"},
               {"var/voicemail/default/201/INBOX/1700000000-0000abcd.msg", message_record},
               {"var/voicemail/default/201/INBOX/1700000000-0000abcd.wav", rig::wav_header(60)}},
              rig::listening_on(0, sip_port_)) {}

  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(load_module(), 0);
  }
  void TearDown() override { unload_module(); }

  static std::string play(const char* user, const std::string& account, const std::string& id) {
    const ref<phone_user> phone = phone_users_container().find(user);
    EXPECT_TRUE(phone);
    if (!phone) return "";
    json parameters = json::object({{"account_id", account.c_str()}});
    if (!id.empty()) parameters.set("message_id", id);
    std::string response;
    handle_request_json_vm_play(*phone, parameters, response, method);
    return response;
  }

  // The code of an error answer, or 0 for a success.
  static int64_t code_of(const std::string& response) {
    const json answer = json::parse(response)["response"];
    EXPECT_TRUE(answer) << response;
    if (answer["result"]["success"]) return 0;
    return answer["errors"]["error"]["code"].as_integer().value_or(-1);
  }

  int sip_port_;
  rig::host host_;
};

// The stack of the module's own INFO sender; the PJSIP stack's sender is the companion's, which
// the end-to-end tests load.
TEST_F(voicemail_host, calls_the_line_with_the_event_header_and_reports_each_jump) {
  const rig::held_clock held;
  const int line_port = rig::free_port();
  const std::string host_address = rig::listen_at(sip_port_);
  const rig::finished registered =
      line::register_at(host_address, "alice_line", "alice-secret", line_port);
  ASSERT_EQ(registered.status, 0) << registered.out << registered.err;
  auto phone = line::answer_at(host_address, "voicemail_phone.xml", "alice_line", line_port, {});
  EXPECT_EQ(code_of(play("alice", "alice_line", std::string("INBOX-") + message_id)), 0);
  const rig::finished call = phone.get();
  EXPECT_EQ(call.status, 0) << call.out << call.err;
  // The call is over once the phone has hung up.
  EXPECT_TRUE(rig::wait_until([] { return support::channels_named("").empty(); }));
}

TEST_F(voicemail_host, a_refused_play_answers_its_error_and_places_no_call) {
  struct request {
    const char* user;
    const char* account;
    std::string id;
    int64_t code;
    const char* detail;
  };
  const request requests[] = {
      // A line that no technology can call.
      {"carol", "carol_line", std::string("INBOX-") + message_id, 10012, "rejected destination"},
      {"alice", "bob_line", std::string("INBOX-") + message_id, 27168,
       "must have line with mailbox"},
      {"alice", "alice_line", "", 10011, "message_id"},
      {"alice", "alice_line", "INBOX_1700000000", 10011, "msg_id_decode"},
      // Play takes the prefix as it comes, so the name that phones see for Cust5 finds nothing.
      {"alice", "alice_line", std::string("Recordings-") + message_id, 10002,
       "failed to find message"},
      {"alice", "alice_line", "INBOX-1700000000-00000000", 10002, "failed to find message"},
  };
  for (const request& each : requests) {
    const std::string response = play(each.user, each.account, each.id);
    EXPECT_EQ(code_of(response), each.code) << each.user << " " << each.id;
    EXPECT_NE(response.find(each.detail), std::string::npos) << response;
  }
  EXPECT_TRUE(support::channels_named("").empty());
}

}  // namespace
}  // namespace zorbel
