// Provisioning from end to end, as simulated phones see it on the real binary: each way of
// proving who a phone is, with the right and the wrong credentials; a token that opens only its
// own phone's document; and a phone that goes on after the host was killed and started again,
// still reached by its pushes.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/phone/device.h"
#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace {

const phone::authority& trusted() {
  static const phone::authority made("Provisioning Test Authority", 1024);
  return made;
}

// Each phone's identity, made once: keys take a while.
const phone::identity& identity_of(int which) {
  static const phone::identity made[] = {trusted().issue(phone::random_mac(), {.bits = 1024}),
                                         trusted().issue(phone::random_mac(), {.bits = 1024}),
                                         trusted().issue(phone::random_mac(), {.bits = 1024})};
  return made[which];
}
const phone::identity& alice_phone() { return identity_of(0); }
const phone::identity& bob_phone() { return identity_of(1); }
const phone::identity& stranger_phone() { return identity_of(2); }

constexpr char global_pin[] = "4321";

std::string office() {
  return "[alice]\ntype = phone\nmac = " + alice_phone().mac +
         "\npin = 1111\ngroup_pin = Sales\nline = alice_line\nnetwork = lan\n"
         "[alice_line]\ntype = line\nexten = 201\nsecret = alice-secret\n"
         "[bob]\ntype = phone\nmac = " +
         bob_phone().mac +
         "\npin = 2222\ngroup_pin = Support\nline = bob_line\nnetwork = lan\n"
         "[bob_line]\ntype = line\nexten = 202\nsecret = bob-secret\n"
         // Accounts are written for the networks that a phone is in.
         "[lan]\ntype = network\ncidr = 127.0.0.0/8\nregistration_address = 127.0.0.1\n";
}

class provisioning : public testing::Test {
 protected:
  // `general` adds to the module's section general, `listeners` to the host's section listen.
  void boot(const std::string& general = "", const std::string& listeners = "") {
    port_ = rig::free_port();
    folder_.write("halvoran.conf",
                  "[listen]\npjsip = 127.0.0.1:" + std::to_string(port_) + "\n" + listeners);
    folder_.write("pjsip.conf",
                  "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n");
    folder_.write("trust.pem", trusted().certificate());
    folder_.write("server.pem", trusted().certificate());
    folder_.write("res_zorbel_phone.conf",
                  "[general]\ntrust_certificate = " + folder_.path() +
                      "/trust.pem\nserver_certificate = " + folder_.path() +
                      "/server.pem\nmessage_delay = 0\n" + general + office());
    start();
  }
  void start() {
    host_ = std::make_unique<rig::child>(
        std::vector<std::string>{HALVORAN_BINARY, "-C", folder_.path()});
    ASSERT_TRUE(host_->wait_for_line("Halvoran ready")) << host_->err();
  }

  // A phone that has shaken hands.
  std::unique_ptr<phone::device> phone_of(const phone::identity& who) {
    auto made = std::make_unique<phone::device>(
        phone::copy_of(who),
        phone::device_options{.server = {"127.0.0.1", port_}, .user = "phones"});
    const auto shaken = made->handshake();
    EXPECT_TRUE(shaken && shaken->error == 0 && shaken->problem.empty()) << host_->err();
    return made;
  }

  std::string run(const std::string& command) const {
    return rig::run({HALVORAN_BINARY, "-C", folder_.path(), "-x", command}).out;
  }

  int port_ = 0;
  rig::scratch_folder folder_;
  std::unique_ptr<rig::child> host_;
};

int error_of(const std::optional<phone::answer>& answered) {
  return answered ? answered->error : 1;  // No answer at all is no error the phone knows.
}

// A table of a few cases, its fields in the order in which a case reads.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct mode {
  const char* config_auth;
  const char* requirements;  // What the handshake tells the phone.
  bool from_stranger;        // Whether the wrong try comes from another phone's MAC.
  phone::credentials right;
  phone::credentials wrong;
  int refused;
};

class token_modes : public provisioning, public testing::WithParamInterface<mode> {};

const mode modes[] = {
    {"disabled", "user", false, {.username = "alice_line"}, {.username = "nobody"}, -195},
    {"pin",
     "user,pass",
     false,
     {.username = "201", .pin = "1111"},
     {.username = "201", .pin = "2222"},
     -195},
    {"globalpin",
     "user,configpass",
     false,
     {.username = "alice_line", .config_password = global_pin},
     {.username = "alice_line", .config_password = "1234"},
     -198},
    {"mac", "mac", true, {}, {.username = "alice_line"}, -195},
    {"mac_pin",
     "mac,user,pass",
     true,
     {.username = "alice_line", .pin = "1111"},
     {.username = "alice_line", .pin = "1111"},
     -195},
    {"mac_globalpin",
     "mac,user,configpass",
     true,
     {.username = "alice_line", .config_password = "Sales"},
     {.username = "alice_line", .config_password = "Support"},
     -198},
};

INSTANTIATE_TEST_SUITE_P(config_auth, token_modes, testing::ValuesIn(modes),
                         [](const auto& instance) { return instance.param.config_auth; });

TEST_P(token_modes, the_right_credentials_get_the_document_and_the_wrong_ones_nothing) {
  boot(std::string("config_auth = ") + GetParam().config_auth + "\nglobalpin = " + global_pin +
       "\n");
  const auto alice = phone_of(alice_phone());
  EXPECT_EQ(alice->token_requirements(), GetParam().requirements);

  const auto wrong_phone = GetParam().from_stranger ? phone_of(stranger_phone()) : nullptr;
  phone::device& trying = wrong_phone ? *wrong_phone : *alice;
  const auto refused = trying.token(GetParam().wrong);
  EXPECT_EQ(error_of(refused), GetParam().refused) << host_->err();
  EXPECT_TRUE(trying.config_token().empty());
  EXPECT_EQ(error_of(trying.config()), -192);

  const auto granted = alice->token(GetParam().right);
  ASSERT_EQ(error_of(granted), 0) << host_->err();
  EXPECT_TRUE(alice->config_token().starts_with("alice/" + alice_phone().mac + "/"));
  const auto document = alice->config();
  ASSERT_EQ(error_of(document), 0) << host_->err();
  EXPECT_TRUE(document->body.starts_with("<config>\n"));
  EXPECT_NE(document->body.find("alice-secret"), std::string::npos);
  EXPECT_EQ(error_of(alice->verify()), 0);
}

TEST_F(provisioning, the_user_list_asks_for_the_global_pin_or_a_group_pin_when_told_to) {
  boot();
  const auto alice = phone_of(alice_phone());
  EXPECT_EQ(alice->userlist_requirements(), "none");
  const auto open_list = alice->userlist();
  ASSERT_EQ(error_of(open_list), 0) << host_->err();
  for (const char* name : {"\"alice\"", "\"bob\""}) {
    EXPECT_NE(open_list->body.find(name), std::string::npos) << open_list->body;
  }
  host_->stop(SIGTERM);

  boot(std::string("userlist_auth = globalpin\nglobalpin = ") + global_pin + "\n");
  const auto bob = phone_of(bob_phone());
  EXPECT_EQ(bob->userlist_requirements(), "configpass");
  const auto everyone = bob->userlist(global_pin);
  ASSERT_EQ(error_of(everyone), 0) << host_->err();
  EXPECT_NE(everyone->body.find("\"alice\""), std::string::npos);
  EXPECT_NE(everyone->body.find("\"bob\""), std::string::npos);
  const auto group = bob->userlist("Support");
  ASSERT_EQ(error_of(group), 0);
  EXPECT_EQ(group->body.find("\"alice\""), std::string::npos) << group->body;
  EXPECT_NE(group->body.find("\"bob\""), std::string::npos);
  for (const char* wrong : {"", "support", "1234"}) {
    EXPECT_EQ(error_of(bob->userlist(wrong)), -198) << wrong;
  }
}

TEST_F(provisioning, a_token_opens_only_its_own_phones_document) {
  boot();
  const auto alice = phone_of(alice_phone());
  const auto bob = phone_of(bob_phone());
  ASSERT_EQ(error_of(alice->token({.username = "alice_line"})), 0);
  ASSERT_EQ(error_of(bob->token({.username = "bob_line"})), 0);
  const std::string own = bob->config_token();
  const std::string numbers = own.substr(own.find('/', own.find('/') + 1));
  for (const std::string& borrowed :
       {"alice/" + bob_phone().mac + numbers, "alice/" + alice_phone().mac + numbers,
        "alice/" + alice_phone().mac, std::string("alice/")}) {
    EXPECT_EQ(error_of(bob->config(borrowed)), -192) << borrowed;
  }
  const auto document = bob->config();
  ASSERT_EQ(error_of(document), 0);
  EXPECT_NE(document->body.find("bob-secret"), std::string::npos);
  EXPECT_EQ(document->body.find("alice-secret"), std::string::npos);
}

TEST_F(provisioning, after_a_kill_the_phone_goes_on_without_a_handshake_and_is_still_pushed_to) {
  boot();
  const auto alice = phone_of(alice_phone());
  ASSERT_EQ(error_of(alice->token({.username = "alice_line"})), 0);
  ASSERT_EQ(error_of(alice->config()), 0);

  host_->stop(SIGKILL);
  start();
  const auto verified = alice->verify();
  ASSERT_EQ(error_of(verified), 0) << host_->err();
  EXPECT_EQ(verified->session, alice->session());
  EXPECT_NE(alice->config()->body.find("alice-secret"), std::string::npos);

  EXPECT_EQ(run("zorbel_phones reconfigure phone alice"),
            "Phone 'alice' will reconfigure shortly.\n");
  const auto pushed = alice->await_event("zorbel.config.update");
  ASSERT_TRUE(pushed) << host_->err();
  EXPECT_EQ(pushed->problem, "");
  EXPECT_EQ(pushed->body, "<config></config>");
  EXPECT_EQ(run("zorbel_phones reconfigure phone bob"),
            "Phone 'bob' has not contacted the server.  The server is unaware of the location of "
            "this device and can not reconfigure it at this time.\n");
}

// The SIP channel driver carries phones as the PJSIP stack does: its out-of-call messages enter
// the context that sip.conf names, where the module builds its routing once it reads that file.
TEST_F(provisioning, a_phone_on_the_sip_channel_driver_is_provisioned_and_pushed_to) {
  const int sip_port = rig::free_port();
  folder_.write("sip.conf",
                "[general]\naccept_outofcall_message = yes\n"
                "outofcall_message_context = phones_over_sip\nauth_message_requests = no\n");
  boot("", "sip = 127.0.0.1:" + std::to_string(sip_port) + "\n");

  // Over TCP the answers go back on the connection that the phone opened.
  for (const auto transport : {phone::transport_kind::udp, phone::transport_kind::tcp}) {
    SCOPED_TRACE(transport == phone::transport_kind::tcp ? "tcp" : "udp");
    phone::device alice(
        phone::copy_of(alice_phone()),
        phone::device_options{
            .transport = transport, .server = {"127.0.0.1", sip_port}, .pjsip = false});
    const auto shaken = alice.handshake();
    ASSERT_TRUE(shaken && shaken->error == 0 && shaken->problem.empty()) << host_->err();
    ASSERT_EQ(error_of(alice.token({.username = "alice_line"})), 0);
    const auto document = alice.config();
    ASSERT_EQ(error_of(document), 0);
    EXPECT_NE(document->body.find("alice-secret"), std::string::npos);

    EXPECT_EQ(run("zorbel_phones reconfigure phone alice"),
              "Phone 'alice' will reconfigure shortly.\n");
    const auto pushed = alice.await_event("zorbel.config.update");
    ASSERT_TRUE(pushed) << host_->err();
    EXPECT_EQ(pushed->body, "<config></config>");
  }
}

}  // namespace
