// Voicemail playback calls asked for by simulated phones: the phone's line is called on either
// stack with the event header and follows the position events, with both modules as they ship; and
// on the real binary, while a call lasts the module is in use and `module unload` is refused, and
// stopping the host ends the call and still exits cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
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

// alice's line is of the SIP channel driver, bob's of PJSIP; both lines share one mailbox, whose
// INBOX holds a message of a minute, which outlasts each test unless something ends it.
constexpr char pjsip_conf[] =
    "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n"
    "[bob_line]\ntype = endpoint\nauth = bob_auth\naors = bob_line\n"
    "[bob_auth]\ntype = auth\nusername = bob_line\npassword = bob-secret\n"
    "[bob_line]\ntype = aor\n";
constexpr char sip_conf[] = "[alice_line]\nsecret = alice-secret\n";
constexpr char voicemail_conf[] = "[default]\n201 => 1234,Alice\n";
constexpr char message_path[] = "var/voicemail/default/201/INBOX/1700000000-0000abcd";
constexpr char message_record[] = "msg_id=1700000000-0000abcd\norigtime=1700000000\nduration=60\n";

// The phones, whose certificates the authority in `trust_pem` signed.
std::string phones_conf(const std::string& trust_pem) {
  return "[general]\nmessage_delay = 0\ntrust_certificate = " + trust_pem +
         "\nserver_certificate = " + trust_pem +
         "\n"
         "[alice]\ntype = phone\nmac = " +
         alice_phone().mac +
         "\npin = 1111\nline = alice_line\n"
         "[alice_line]\ntype = line\ntech = SIP\nmailbox = 201@default\n"
         "[bob]\ntype = phone\nmac = " +
         bob_phone().mac +
         "\npin = 2222\nline = bob_line\n"
         "[bob_line]\ntype = line\ntech = PJSIP\nmailbox = 201@default\n";
}

// The answer to a play request of that phone, whose credentials are `user:secret`, sent to the
// PJSIP stack at `port`.
std::string ask_to_play(int port, const phone::identity& who, const std::string& credentials,
                        const std::string& account) {
  phone::device device(phone::copy_of(who),
                       phone::device_options{.server = {"127.0.0.1", port}, .user = "phones"});
  const auto shaken = device.handshake();
  EXPECT_TRUE(shaken && shaken->error == 0);
  const auto answered = device.request(
      "HalvoranRequest",
      "X-Zorbel-AppServer-Digest-Auth=" + credentials +
          "\r\n"
          R"({"request":{"method":"vimbrel.users.voicemail.play","parameters":{"account_id":")" +
          account + R"(","message_id":"INBOX-1700000000-0000abcd"}}})");
  EXPECT_TRUE(answered);
  return answered ? answered->body : "";
}

struct stack {
  friend void PrintTo(const stack& tested, std::ostream* out) { *out << tested.name; }

  const char* name;
  const phone::identity& (*phone)();
  const char* credentials;
  const char* line;
  const char* password;
  bool pjsip;
};

// Both modules, built as they ship, in a host booted in this process, so that the test holds the
// host's clock: the position then moves by the keys alone, however long the phone takes to press
// them, and the call never rings out.
class voicemail_stacks : public testing::TestWithParam<stack> {
 protected:
  voicemail_stacks() { certificates_.write("trust.pem", trusted().certificate()); }

  void SetUp() override {
    halvoran::host_settings settings = rig::listening_on(phone_port_, sip_port_);
    settings.module_directory = std::filesystem::path(PHONE_MODULE).parent_path().string();
    host_ = std::make_unique<rig::host>(
        std::initializer_list<std::pair<std::string, std::string>>{
            {"pjsip.conf", pjsip_conf},
            {"sip.conf", sip_conf},
            {"voicemail.conf", voicemail_conf},
            {std::string(message_path) + ".msg", message_record},
            {std::string(message_path) + ".wav", rig::wav_header(60)},
            {"res_zorbel_phone.conf", phones_conf(certificates_.path() + "/trust.pem")}},
        settings);
    ASSERT_TRUE(host_->booted());
  }

  const int phone_port_ = rig::free_port();
  const int sip_port_ = rig::free_port();
  rig::scratch_folder certificates_;
  const rig::held_clock clock_;
  std::unique_ptr<rig::host> host_;
};

// The message of a minute goes in fifths: "#", "#" and "*" move it to 12, 24 and 12 seconds.
TEST_P(voicemail_stacks, the_phone_is_called_with_the_event_header_and_follows_each_jump) {
  const stack& tested = GetParam();
  const int line_port = rig::free_port();
  const std::string host_address = rig::listen_at(tested.pjsip ? phone_port_ : sip_port_);
  const rig::finished registered =
      zorbel::line::register_at(host_address, tested.line, tested.password, line_port);
  ASSERT_EQ(registered.status, 0) << registered.out << registered.err;
  auto answering =
      zorbel::line::answer_at(host_address, "voicemail_phone.xml", tested.line, line_port, {});
  const std::string answer =
      ask_to_play(phone_port_, tested.phone(), tested.credentials, tested.line);
  EXPECT_NE(answer.find(R"("success":{})"), std::string::npos) << answer;
  const rig::finished call = answering.get();
  EXPECT_EQ(call.status, 0) << call.out << call.err;
}

INSTANTIATE_TEST_SUITE_P(
    stacks, voicemail_stacks,
    testing::Values(stack{"sip", alice_phone, "alice:1111", "alice_line", "alice-secret", false},
                    stack{"pjsip", bob_phone, "bob:2222", "bob_line", "bob-secret", true}),
    [](const auto& each) { return std::string(each.param.name); });

// The real binary, for what only a process of its own shows: its module use count, its refusal
// to unload, and its exit.
class voicemail_call : public testing::Test {
 protected:
  void SetUp() override {
    folder_.write("halvoran.conf", "[listen]\npjsip = " + rig::listen_at(phone_port_) +
                                       "\nsip = " + rig::listen_at(sip_port_) + "\n");
    folder_.write("pjsip.conf", pjsip_conf);
    folder_.write("sip.conf", sip_conf);
    folder_.write("voicemail.conf", voicemail_conf);
    folder_.write(std::string(message_path) + ".msg", message_record);
    folder_.write(std::string(message_path) + ".wav", rig::wav_header(60));
    folder_.write("trust.pem", trusted().certificate());
    folder_.write("res_zorbel_phone.conf", phones_conf(folder_.path() + "/trust.pem"));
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

  const int phone_port_ = rig::free_port();
  const int sip_port_ = rig::free_port();
  rig::scratch_folder folder_;
  std::unique_ptr<rig::child> host_;
};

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

  const std::string answer = ask_to_play(phone_port_, alice_phone(), "alice:1111", "alice_line");
  EXPECT_NE(answer.find(R"("success":{})"), std::string::npos) << answer << host_->err();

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
