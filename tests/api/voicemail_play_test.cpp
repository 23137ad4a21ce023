// voicemail.play on both stacks: SIPp as the phone's registered line takes the call, which carries
// the event header, presses "#" and "*" and follows the position events; and the answers when no
// call can be placed or the request is wrong.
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

// alice's line is of the SIP channel driver, bob's of the PJSIP stack, carol's of neither; all
// three share one mailbox, whose INBOX holds a message of 60 seconds.
constexpr char phones[] =
    "[general]\nmessage_delay = 0\n"
    "[alice]\ntype = phone\nmac = 001565000001\nline = alice_line\n"
    "[alice_line]\ntype = line\ntech = SIP\nmailbox = 201@default\n"
    "[bob]\ntype = phone\nmac = 001565000002\nline = bob_line\n"
    "[bob_line]\ntype = line\ntech = PJSIP\nmailbox = 201@default\n"
    "[carol]\ntype = phone\nmac = 001565000003\nline = carol_line\n"
    "[carol_line]\ntype = line\nmailbox = 201@default\n";
constexpr char pjsip_conf[] =
    "[bob_line]\ntype = endpoint\nauth = bob_auth\naors = bob_line\n"
    "[bob_auth]\ntype = auth\nusername = bob_line\npassword = bob-secret\n"
    "[bob_line]\ntype = aor\n";
constexpr char message_record[] =
    "msg_id=1700000000-0000abcd\ncallerid=\"Dave\" <300>\norigtime=1700000000\nduration=60\n";

struct stack {
  friend void PrintTo(const stack& tested, std::ostream* out) { *out << tested.name; }

  const char* name;
  const char* user;
  const char* line;
  const char* password;
  bool pjsip;
};

class voicemail_host : public testing::Test {
 protected:
  voicemail_host()
      : pjsip_port_(rig::free_port()),
        sip_port_(rig::free_port()),
        host_({{"res_zorbel_phone.conf", phones},
               {"sip.conf", "[alice_line]\nsecret = alice-secret\n"},
               {"pjsip.conf", pjsip_conf},
               {"voicemail.conf", "[default]\n201 => 1234,Alice\n"},
               {"var/voicemail/default/201/INBOX/1700000000-0000abcd.msg", message_record}},
              rig::listening_on(pjsip_port_, sip_port_)) {}

  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(load_module(), 0);
  }
  void TearDown() override { unload_module(); }

  std::string address(bool pjsip) const { return rig::listen_at(pjsip ? pjsip_port_ : sip_port_); }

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

  int pjsip_port_, sip_port_;
  rig::host host_;
};

class voicemail_play : public voicemail_host, public testing::WithParamInterface<stack> {};

TEST_P(voicemail_play, calls_the_line_with_the_event_header_and_reports_each_jump) {
  const stack& tested = GetParam();
  const rig::held_clock held;
  const int line_port = rig::free_port();
  const std::string host_address = address(tested.pjsip);
  const rig::finished registered =
      line::register_at(host_address, tested.line, tested.password, line_port);
  ASSERT_EQ(registered.status, 0) << registered.out << registered.err;
  // 60 seconds go in fifths: "#" twice to 24 s, then "*" back to 12 s.
  auto phone = line::answer_at(host_address, "voicemail_phone.xml", tested.line, line_port,
                               {"first", "12", "second", "24", "third", "12"});
  EXPECT_EQ(code_of(play(tested.user, tested.line, std::string("INBOX-") + message_id)), 0);
  const rig::finished call = phone.get();
  EXPECT_EQ(call.status, 0) << call.out << call.err;
  // The call is over once the phone has hung up.
  EXPECT_TRUE(rig::wait_until([] { return support::channels_named("").empty(); }));
}

INSTANTIATE_TEST_SUITE_P(stacks, voicemail_play,
                         testing::Values(stack{"sip", "alice", "alice_line", "alice-secret", false},
                                         stack{"pjsip", "bob", "bob_line", "bob-secret", true}),
                         [](const auto& each) { return std::string(each.param.name); });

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
      {"alice", "alice_line", std::string("INBOX") + message_id, 10011, "msg_id_decode"},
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
