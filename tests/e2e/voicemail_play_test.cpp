// Voicemail playback calls on the real binary, asked for by simulated phones: the phone's line is
// called on either stack with the event header and follows the position events; while a call
// lasts the module is in use and `module unload` is refused; stopping the host ends the call and
// still exits cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <memory>
#include <regex>
#include <string>

#include "tests/api/sipp_line.h"
#include "tests/phone/device.h"
#include "tests/rig/process.h"
#include "tests/rig/rig.h"
#include "tests/rig/sipp.h"

namespace {

const phone::authority& trusted() {
  static const phone::authority made("Voicemail Test Authority", 1024);
  return made;
}

const phone::identity& identity_of(int which) {
  static const phone::identity made[] = {trusted().issue(phone::random_mac(), {.bits = 1024}),
                                         trusted().issue(phone::random_mac(), {.bits = 1024})};
  return made[which];
}
const phone::identity& alice_phone() { return identity_of(0); }
const phone::identity& bob_phone() { return identity_of(1); }

class voicemail_call : public testing::Test {
 protected:
  void SetUp() override {
    phone_port_ = rig::free_port();
    sip_port_ = rig::free_port();
    folder_.write("halvoran.conf", "[listen]\npjsip = " + rig::listen_at(phone_port_) +
                                       "\nsip = " + rig::listen_at(sip_port_) + "\n");
    folder_.write("pjsip.conf",
                  "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n"
                  "[bob_line]\ntype = endpoint\nauth = bob_auth\naors = bob_line\n"
                  "[bob_auth]\ntype = auth\nusername = bob_line\npassword = bob-secret\n"
                  "[bob_line]\ntype = aor\n");
    folder_.write("sip.conf", "[alice_line]\nsecret = alice-secret\n");
    folder_.write("voicemail.conf", "[default]\n201 => 1234,Alice\n");
    // A minute: the call outlasts each test unless something ends it.
    folder_.write("var/voicemail/default/201/INBOX/1700000000-0000abcd.msg",
                  "msg_id=1700000000-0000abcd\norigtime=1700000000\nduration=60\n");
    folder_.write("var/voicemail/default/201/INBOX/1700000000-0000abcd.wav",
                  zorbel::line::wav_header(60));
    folder_.write("trust.pem", trusted().certificate());
    folder_.write("res_zorbel_phone.conf",
                  "[general]\nmessage_delay = 0\ntrust_certificate = " + folder_.path() +
                      "/trust.pem\nserver_certificate = " + folder_.path() +
                      "/trust.pem\n"
                      "[alice]\ntype = phone\nmac = " +
                      alice_phone().mac +
                      "\npin = 1111\nline = alice_line\n"
                      "[alice_line]\ntype = line\ntech = SIP\nmailbox = 201@default\n"
                      "[bob]\ntype = phone\nmac = " +
                      bob_phone().mac +
                      "\npin = 2222\nline = bob_line\n"
                      "[bob_line]\ntype = line\ntech = PJSIP\nmailbox = 201@default\n");
    host_ = std::make_unique<rig::child>(
        std::vector<std::string>{HALVORAN_BINARY, "-C", folder_.path()});
    ASSERT_TRUE(host_->wait_for_line("Halvoran ready")) << host_->err();
  }

  rig::finished run(const std::string& command) const {
    return rig::run({HALVORAN_BINARY, "-C", folder_.path(), "-x", command});
  }

  // The use count that `module show` gives the phone module; -1 when it is not listed.
  int phone_module_uses() const {
    const std::string shown = run("module show").out;
    std::smatch found;
    if (!std::regex_search(shown, found, std::regex("res_zorbel_phone\\.so .* ([0-9]+) Running"))) {
      return -1;
    }
    return std::stoi(found[1]);
  }

  // The answer to a play request of that phone, whose credentials are `user:secret`.
  std::string ask_to_play(const phone::identity& who, const std::string& credentials,
                          const std::string& account) const {
    EVP_PKEY_up_ref(who.key.get());
    phone::device device(
        phone::identity{who.mac, phone::private_key(who.key.get()), who.certificate},
        phone::device_options{.server = {"127.0.0.1", phone_port_}, .user = "phones"});
    const auto shaken = device.handshake();
    EXPECT_TRUE(shaken && shaken->error == 0) << host_->err();
    const auto answered = device.request(
        "HalvoranRequest",
        "X-Zorbel-AppServer-Digest-Auth=" + credentials +
            "\r\n"
            R"({"request":{"method":"vimbrel.users.voicemail.play","parameters":{"account_id":")" +
            account + R"(","message_id":"INBOX-1700000000-0000abcd"}}})");
    EXPECT_TRUE(answered) << host_->err();
    EXPECT_TRUE(!answered || answered->body.find(R"("success":{})") != std::string::npos)
        << answered->body;
    return answered ? answered->body : "";
  }

  int phone_port_ = 0;
  int sip_port_ = 0;
  rig::scratch_folder folder_;
  std::unique_ptr<rig::child> host_;
};

struct stack {
  friend void PrintTo(const stack& tested, std::ostream* out) { *out << tested.name; }

  const char* name;
  const phone::identity& (*phone)();
  const char* credentials;
  const char* line;
  const char* password;
  bool pjsip;
};

class voicemail_stacks : public voicemail_call, public testing::WithParamInterface<stack> {};

// The message of a minute goes in fifths. The clock runs, but the phone presses its keys within a
// fraction of a second of answering, which the whole seconds of the events do not show.
TEST_P(voicemail_stacks, the_phone_is_called_with_the_event_header_and_follows_each_jump) {
  const stack& tested = GetParam();
  const int line_port = rig::free_port();
  const std::string host_address = rig::listen_at(tested.pjsip ? phone_port_ : sip_port_);
  const rig::finished registered =
      zorbel::line::register_at(host_address, tested.line, tested.password, line_port);
  ASSERT_EQ(registered.status, 0) << registered.out << registered.err;
  auto answering =
      zorbel::line::answer_at(host_address, "voicemail_phone.xml", tested.line, line_port, {});
  EXPECT_NE(ask_to_play(tested.phone(), tested.credentials, tested.line).find(R"("success":{})"),
            std::string::npos);
  const rig::finished call = answering.get();
  EXPECT_EQ(call.status, 0) << call.out << call.err;
}

INSTANTIATE_TEST_SUITE_P(
    stacks, voicemail_stacks,
    testing::Values(stack{"sip", alice_phone, "alice:1111", "alice_line", "alice-secret", false},
                    stack{"pjsip", bob_phone, "bob:2222", "bob_line", "bob-secret", true}),
    [](const auto& each) { return std::string(each.param.name); });

TEST_F(voicemail_call, a_ringing_call_keeps_the_module_in_use_until_the_host_stops_and_ends_it) {
  // The companion keeps the module in use for as long as it is loaded.
  ASSERT_EQ(run("module unload res_pjsip_endpoint_identifier_kvex").status, 0);
  ASSERT_EQ(phone_module_uses(), 0);

  const int line_port = rig::free_port();
  const std::string host_address = rig::listen_at(sip_port_);
  const rig::finished registered =
      zorbel::line::register_at(host_address, "alice_line", "alice-secret", line_port);
  ASSERT_EQ(registered.status, 0) << registered.out << registered.err;
  auto answering = zorbel::line::answer_at(host_address, "ring.xml", "alice_line", line_port, {});

  EXPECT_NE(ask_to_play(alice_phone(), "alice:1111", "alice_line").find(R"("success":{})"),
            std::string::npos);

  // While the phone rings, only the call's own thread holds the module.
  EXPECT_EQ(phone_module_uses(), 1);
  const rig::finished refused = run("module unload res_zorbel_phone");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.out.find("in use"), std::string::npos) << refused.out;

  EXPECT_EQ(host_->stop(SIGTERM), 0) << host_->err();
  // SIPp saw the host give the call up.
  const rig::finished call = answering.get();
  EXPECT_EQ(call.status, 0) << call.out << call.err;
}

}  // namespace
