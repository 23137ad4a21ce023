// A voicemail playback call on the real binary, asked for by a simulated phone: while the call
// lasts the module is in use and `module unload` is refused; stopping the host hangs the call up
// and still exits cleanly.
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

const phone::identity& alice_phone() {
  static const phone::identity made = trusted().issue(phone::random_mac(), {.bits = 1024});
  return made;
}

class voicemail_call : public testing::Test {
 protected:
  void SetUp() override {
    phone_port_ = rig::free_port();
    sip_port_ = rig::free_port();
    folder_.write("halvoran.conf", "[listen]\npjsip = " + rig::listen_at(phone_port_) +
                                       "\nsip = " + rig::listen_at(sip_port_) + "\n");
    folder_.write("pjsip.conf",
                  "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n");
    folder_.write("sip.conf", "[alice_line]\nsecret = alice-secret\n");
    folder_.write("voicemail.conf", "[default]\n201 => 1234,Alice\n");
    // Ten minutes: the call outlasts the test unless something ends it.
    folder_.write("var/voicemail/default/201/INBOX/1700000000-0000abcd.msg",
                  "msg_id=1700000000-0000abcd\norigtime=1700000000\nduration=600\n");
    folder_.write("trust.pem", trusted().certificate());
    folder_.write("res_zorbel_phone.conf",
                  "[general]\nmessage_delay = 0\ntrust_certificate = " + folder_.path() +
                      "/trust.pem\nserver_certificate = " + folder_.path() +
                      "/trust.pem\n"
                      "[alice]\ntype = phone\nmac = " +
                      alice_phone().mac +
                      "\npin = 1111\nline = alice_line\n"
                      "[alice_line]\ntype = line\ntech = SIP\nmailbox = 201@default\n");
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

  int phone_port_ = 0;
  int sip_port_ = 0;
  rig::scratch_folder folder_;
  std::unique_ptr<rig::child> host_;
};

TEST_F(voicemail_call, keeps_the_module_in_use_until_the_host_stops_and_hangs_it_up) {
  // The companion keeps the module in use for as long as it is loaded.
  ASSERT_EQ(run("module unload res_pjsip_endpoint_identifier_kvex").status, 0);
  ASSERT_EQ(phone_module_uses(), 0);

  const int line_port = rig::free_port();
  const std::string host_address = rig::listen_at(sip_port_);
  const rig::finished registered =
      zorbel::line::register_at(host_address, "alice_line", "alice-secret", line_port);
  ASSERT_EQ(registered.status, 0) << registered.out << registered.err;
  auto answering = zorbel::line::answer_at(host_address, "answer.xml", "alice_line", line_port, {});

  phone::device device(
      phone::identity{alice_phone().mac,
                      [] {
                        EVP_PKEY_up_ref(alice_phone().key.get());
                        return phone::private_key(alice_phone().key.get());
                      }(),
                      alice_phone().certificate},
      phone::device_options{.server = {"127.0.0.1", phone_port_}, .user = "phones"});
  const auto shaken = device.handshake();
  ASSERT_TRUE(shaken && shaken->error == 0) << host_->err();
  const auto answered =
      device.request("HalvoranRequest",
                     "X-Zorbel-AppServer-Digest-Auth=alice:1111\r\n"
                     R"({"method":"vimbrel.users.voicemail.play","parameters":)"
                     R"({"account_id":"alice_line","message_id":"INBOX-1700000000-0000abcd"}})");
  ASSERT_TRUE(answered) << host_->err();
  EXPECT_NE(answered->body.find(R"("success":{})"), std::string::npos) << answered->body;

  EXPECT_EQ(phone_module_uses(), 1);
  const rig::finished refused = run("module unload res_zorbel_phone");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.out.find("in use"), std::string::npos) << refused.out;

  EXPECT_EQ(host_->stop(SIGTERM), 0) << host_->err();
  // SIPp saw the host hang up.
  const rig::finished call = answering.get();
  EXPECT_EQ(call.status, 0) << call.out << call.err;
}

}  // namespace
