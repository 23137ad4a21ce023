// The PJSIP companion beside the phone module in the real host: a phone with no endpoint of its own
// is identified by its header and provisioned; what pjsip.conf says of its line shows in its next
// document after a reload; a phone that registers moves its pushes to its contact, and another
// make's registration does not; the phones' message context moves routing and endpoint together;
// the two modules unload and load again in their order. Then, in a host booted in this process with
// both modules, an INFO sent through the phone module reaches a call that SIPp places, on each
// stack.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "halvoran/channel.h"
#include "halvoran/config.h"
#include "support/config.h"
#include "support/handle.h"
#include "support/object.h"
#include "tests/phone/device.h"
#include "tests/rig/channels.h"
#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace {

const phone::authority& trusted() {
  static const phone::authority made("Companion Test Authority", 1024);
  return made;
}

const phone::identity& alice_phone() {
  static const phone::identity made = trusted().issue(phone::random_mac(), {.bits = 1024});
  return made;
}

// The phone's line is an endpoint with two auths and two AORs, of which only the second lists
// mailboxes. The phone itself, whose SIP user is its MAC address, has no endpoint. Phones register
// through the desk endpoint, which asks for no digest, each to the AOR that bears its phone
// user's name (not its line's): that name is how a contact is traced to its phone.
constexpr char pjsip_conf[] =
    "[alice_line]\ntype = endpoint\ncontext = office\ncallerid = Alice Pjsip\n"
    "auth = alice_auth,spare_auth\naors = alice_box,alice_line\n"
    "[alice_auth]\ntype = auth\nusername = alice_user\npassword = first-secret\n"
    "[spare_auth]\ntype = auth\nusername = spare_user\npassword = spare-secret\n"
    "[alice_box]\ntype = aor\n"
    "[alice_line]\ntype = aor\nmailboxes = 301@default,302@default\n"
    "[desk]\ntype = endpoint\ncontext = office\naors = alice,bob\n"
    "[alice]\ntype = aor\n[bob]\ntype = aor\n";

std::string office() {
  return "[alice]\ntype = phone\nmac = " + alice_phone().mac +
         "\npin = 1111\nline = alice_line\nnetwork = lan\n"
         "[alice_line]\ntype = line\nexten = 201\n[bob]\ntype = phone\n"
         "[lan]\ntype = network\ncidr = 127.0.0.0/8\nregistration_address = 127.0.0.1\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class companion : public testing::Test {
 protected:
  void SetUp() override {
    port_ = rig::free_port();
    folder_.write("halvoran.conf", "[listen]\npjsip = 127.0.0.1:" + std::to_string(port_) + "\n");
    folder_.write("pjsip.conf", pjsip_conf);
    folder_.write("trust.pem", trusted().certificate());
    folder_.write("server.pem", trusted().certificate());
    write_settings("");
    host_ = std::make_unique<rig::child>(
        std::vector<std::string>{HALVORAN_BINARY, "-C", folder_.path()});
    ASSERT_TRUE(host_->wait_for_line("Halvoran ready")) << host_->err();
  }

  void TearDown() override { EXPECT_EQ(host_->stop(SIGTERM), 0) << host_->err(); }

  void write_settings(const std::string& general) {
    folder_.write("res_zorbel_phone.conf",
                  "[general]\ntrust_certificate = " + folder_.path() +
                      "/trust.pem\nserver_certificate = " + folder_.path() +
                      "/server.pem\nmessage_delay = 0\n" + general + office());
  }

  rig::finished console(const std::string& command) const {
    return rig::run({HALVORAN_BINARY, "-C", folder_.path(), "-x", command});
  }

  // A phone that has shaken hands and holds a token: it reached the phone module's routing.
  std::unique_ptr<phone::device> provisioned_phone() {
    auto made = std::make_unique<phone::device>(
        phone::copy_of(alice_phone()), phone::device_options{.server = {"127.0.0.1", port_}});
    const auto shaken = made->handshake();
    EXPECT_TRUE(shaken && shaken->error == 0) << host_->err();
    const auto token = made->token({.username = "alice_line", .pin = "1111"});
    EXPECT_TRUE(token && token->error == 0) << host_->err();
    return made;
  }

  // Waits until the phone's document contains `part`.
  testing::AssertionResult document_shows(phone::device& device, const std::string& part) {
    std::string last;
    if (rig::wait_until([&] {
          const auto document = device.config();
          last = document ? document->body : "(no answer)";
          return last.find(part) != std::string::npos;
        })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "no '" << part << "' in:\n" << last << host_->err();
  }

  int port_ = 0;
  rig::scratch_folder folder_;
  std::unique_ptr<rig::child> host_;
};

TEST_F(companion, a_phone_without_an_endpoint_is_identified_by_its_header_alone) {
  const auto alice = provisioned_phone();
  const auto request = [&](std::optional<std::string> header) {
    auto fields = alice->request_fields("Echo", alice->next_id(), false);
    phone::sip_message message = alice->message_of(alice->chunks_of(fields, "hello", false)[0]);
    message.remove("X-Zorbel-User-Agent");
    if (header) message.set("X-Zorbel-User-Agent", *header);
    return alice->send_sip(message);
  };
  EXPECT_EQ(request("Zorbel T41 2.1.0"), 202);
  EXPECT_EQ(request(""), 202);
  // Its From user names no endpoint, so the stack refuses it.
  EXPECT_EQ(request(std::nullopt), 403);
}

TEST_F(companion, the_line_takes_the_endpoint_its_first_auth_and_the_first_aor_with_mailboxes) {
  const auto alice = provisioned_phone();
  const auto document = alice->config();
  ASSERT_TRUE(document && document->error == 0) << host_->err();
  for (const char* part : {"caller_id=\"Alice Pjsip\"", "password=\"first-secret\"",
                           "authname=\"alice_user\"", "visual_voicemail=\"1\""}) {
    EXPECT_NE(document->body.find(part), std::string::npos) << part << "\n" << document->body;
  }
  EXPECT_EQ(document->body.find("spare"), std::string::npos) << document->body;
}

struct pjsip_change {
  const char* name;
  const char* from;
  const char* to;
  const char* shown;  // In the document after the reload.
};

class pjsip_changes : public companion, public testing::WithParamInterface<pjsip_change> {};

const pjsip_change changes[] = {
    {"endpoint", "callerid = Alice Pjsip", "callerid = Alice Renamed",
     "caller_id=\"Alice Renamed\""},
    {"endpoint_auths", "auth = alice_auth,spare_auth", "auth = spare_auth",
     "authname=\"spare_user\""},
    {"auth", "password = first-secret", "password = second-secret", "password=\"second-secret\""},
    {"aor", "mailboxes = 301@default,302@default",
     "mailboxes =", "<permission id=\"use_voicemail\" value=\"0\" />"},
};

INSTANTIATE_TEST_SUITE_P(reload, pjsip_changes, testing::ValuesIn(changes),
                         [](const auto& instance) { return instance.param.name; });

TEST_P(pjsip_changes, show_in_the_next_document_after_a_reload) {
  const auto alice = provisioned_phone();
  ASSERT_TRUE(document_shows(*alice, "password=\"first-secret\""));
  folder_.write("pjsip.conf", replaced(pjsip_conf, GetParam().from, GetParam().to));
  ASSERT_EQ(console("config reload").status, 0);
  EXPECT_TRUE(document_shows(*alice, GetParam().shown));
}

// ---- Registrations on the PJSIP stack ----

// A REGISTER through the desk endpoint of `contact` to `aor`, sent by `from` to the host.
phone::sip_message register_of(const phone::device& from, const std::string& aor,
                               const std::string& contact, const std::string& user_agent) {
  static int sent = 0;
  const std::string here = from.local().address + ":" + std::to_string(from.local().port);
  const std::string host =
      from.options().server.address + ":" + std::to_string(from.options().server.port);
  const std::string unique = std::to_string(++sent) + "-" + here;
  const char* transport = from.options().transport == phone::transport_kind::tcp ? "TCP" : "UDP";
  phone::sip_message request{.method = "REGISTER", .uri = "sip:" + host};
  request.headers = {
      {"Via",
       std::string("SIP/2.0/") + transport + " " + here + ";branch=z9hG4bKreg" + unique + ";rport"},
      {"Max-Forwards", "70"},
      {"From", "<sip:desk@" + host + ">;tag=" + std::to_string(sent)},
      {"To", "<sip:" + aor + "@" + host + ">"},
      {"Call-ID", "register-" + unique},
      {"CSeq", "1 REGISTER"},
      {"Contact", "<" + contact + ">"},
      {"User-Agent", user_agent},
      {"Expires", "3600"},
  };
  return request;
}

std::string contact_of(const phone::device& device, const std::string& user,
                       const std::string& parameters) {
  return "sip:" + user + "@" + device.local().address + ":" + std::to_string(device.local().port) +
         parameters;
}

struct registration_case {
  const char* name;
  phone::transport_kind transport;
  const char* parameters;  // Of the phone's Contact URI.
  const char* suffix;      // Of the address that the phone's pushes go to.
};

class phone_registrations : public companion,
                            public testing::WithParamInterface<registration_case> {
 protected:
  std::unique_ptr<phone::device> device_on(phone::transport_kind transport) const {
    return std::make_unique<phone::device>(
        phone::copy_of(alice_phone()),
        phone::device_options{.transport = transport, .server = {"127.0.0.1", port_}});
  }

  // Waits until the phone user's last address is `address`.
  testing::AssertionResult address_is(const std::string& user, const std::string& address) {
    std::string last;
    if (rig::wait_until([&] {
          last = console("zorbel_phones show tokens").out;
          for (size_t at = last.find(user + "  "); at != std::string::npos;
               at = last.find(user + "  ", at + 1)) {
            if (at != 0 && last[at - 1] != '\n') continue;
            const std::string line = last.substr(at, last.find('\n', at) - at);
            return line.find("URI:" + address + " ") != std::string::npos;
          }
          return false;
        })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << user << " not at " << address << " in:\n"
                                       << last << host_->err();
  }

  testing::AssertionResult reconfigured(phone::device& at) {
    const rig::finished done = console("zorbel_phones reconfigure phone alice");
    if (done.status != 0 || done.out.find("will reconfigure shortly") == std::string::npos) {
      return testing::AssertionFailure() << done.out << done.err << host_->err();
    }
    if (!at.await_event("zorbel.config.update")) {
      return testing::AssertionFailure() << "no push at the registered contact\n" << host_->err();
    }
    return testing::AssertionSuccess();
  }
};

const registration_case registrations[] = {
    {"udp", phone::transport_kind::udp, "", ""},
    {"tcp", phone::transport_kind::tcp, ";transport=tcp", ";transport=tcp"},
};

INSTANTIATE_TEST_SUITE_P(contact, phone_registrations, testing::ValuesIn(registrations),
                         [](const auto& instance) { return instance.param.name; });

TEST_P(phone_registrations, move_the_phones_pushes_and_another_makes_do_not) {
  const auto alice = provisioned_phone();
  // The same phone, registering from an address other than the one it shook hands from.
  const auto registered = device_on(GetParam().transport);
  registered->assume_session(alice->session(), alice->pass());
  ASSERT_EQ(registered->send_sip(register_of(
                *registered, "alice", contact_of(*registered, "alice", GetParam().parameters),
                registered->user_agent())),
            200)
      << host_->err();
  const std::string address = "pjsip:" + registered->local().address + ":" +
                              std::to_string(registered->local().port) + GetParam().suffix;
  ASSERT_TRUE(address_is("alice", address));
  EXPECT_TRUE(reconfigured(*registered));

  // Another make registers on the phone's AOR, then a phone on bob's. Contacts are told in the
  // order they were registered, so once bob's address shows the other make's has been seen.
  const auto softphone = device_on(phone::transport_kind::udp);
  ASSERT_EQ(softphone->send_sip(register_of(
                *softphone, "alice", contact_of(*softphone, "alice", ""), "Softphone 4.2 (Linux)")),
            200);
  const auto bob = device_on(phone::transport_kind::udp);
  ASSERT_EQ(bob->send_sip(register_of(*bob, "bob", contact_of(*bob, "bob", ""), bob->user_agent())),
            200);
  ASSERT_TRUE(
      address_is("bob", "pjsip:" + bob->local().address + ":" + std::to_string(bob->local().port)));
  EXPECT_TRUE(address_is("alice", address));
  EXPECT_TRUE(reconfigured(*registered));
}

TEST_F(companion, the_message_context_moves_routing_and_endpoint_together) {
  write_settings("pjsip_message_context = phones_elsewhere\n");
  ASSERT_EQ(console("module reload res_zorbel_phone").status, 0);
  EXPECT_NE(console("dialplan show phones_elsewhere").out.find("proxy"), std::string::npos);
  // The phone's MESSAGE enters the endpoint's context, which must be where the routing is now.
  const auto alice = provisioned_phone();
  EXPECT_EQ(alice->session().empty(), false);
  EXPECT_TRUE(document_shows(*alice, "password=\"first-secret\""));
}

TEST_F(companion, the_phone_module_stays_while_the_companion_runs_and_both_load_again) {
  const rig::finished refused = console("module unload res_zorbel_phone");
  EXPECT_NE(refused.status, 0) << refused.out;
  EXPECT_NE(console("module show").out.find("res_zorbel_phone"), std::string::npos);
  for (const char* command :
       {"module unload res_pjsip_endpoint_identifier_kvex", "module unload res_zorbel_phone",
        "module load res_zorbel_phone", "module load res_pjsip_endpoint_identifier_kvex"}) {
    const rig::finished done = console(command);
    EXPECT_EQ(done.status, 0) << command << "\n" << done.out << done.err << host_->err();
  }
  const auto alice = provisioned_phone();
  EXPECT_TRUE(document_shows(*alice, "password=\"first-secret\""));
  EXPECT_EQ(host_->err().find("Unable to"), std::string::npos) << host_->err();
}

// ---- INFO inside a call, with both modules loaded into a host in this process ----

using info_send_fn = int (*)(hlv_channel*, hlv_variable*, const char*, const char*, void*);

// The call's channel, once the call is up.
support::ref<hlv_channel> channel_of_call(const std::string& prefix) {
  support::ref<hlv_channel> found;
  rig::wait_until([&] {
    found = rig::channel_named(prefix);
    return found && hlv_channel_state(found.get()) == HLV_STATE_UP;
  });
  return found;
}

struct stack_case {
  const char* name;
  const char* prefix;  // Of its channels' names.
};

class info_in_a_call : public testing::TestWithParam<stack_case> {};

const stack_case stacks[] = {{"pjsip", "PJSIP/"}, {"sip", "SIP/"}};

INSTANTIATE_TEST_SUITE_P(stack, info_in_a_call, testing::ValuesIn(stacks),
                         [](const auto& instance) { return instance.param.name; });

TEST_P(info_in_a_call, arrives_with_its_headers_and_body_and_fails_once_the_call_has_ended) {
  const int port = rig::free_port();
  halvoran::host_settings settings;
  settings.module_directory = std::filesystem::path(PHONE_MODULE).parent_path().string();
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  (std::string(GetParam().name) == "pjsip" ? settings.pjsip_listen : settings.sip_listen) = listen;
  rig::host host({{"pjsip.conf", "[caller]\ntype = endpoint\ncontext = office\n"},
                  {"sip.conf", "[caller]\ncontext = office\n"},
                  {"res_zorbel_phone.conf", "[general]\nmessage_delay = 0\n"}},
                 settings);
  ASSERT_TRUE(host.booted());
  const auto send = reinterpret_cast<info_send_fn>(dlsym(RTLD_DEFAULT, "kvex_info_send"));
  ASSERT_NE(send, nullptr);

  const std::string scenario =
      std::string(std::getenv("TEST_SOURCE_DIR")) + "/tests/e2e/sipp/info_call.xml";
  auto caller = std::async(std::launch::async, [&] {
    return rig::run({"/usr/bin/sipp", "-sf", scenario, "-m", "1", "-s", "anyone", "-i", "127.0.0.1",
                     "-p", std::to_string(rig::free_port()), "-timeout", "30s", "-nostdin",
                     listen});
  });
  const support::ref<hlv_channel> channel = channel_of_call(GetParam().prefix);
  ASSERT_TRUE(channel);

  // Refused before anything is sent: SIPp takes one INFO only, and that one must be ours.
  EXPECT_EQ(send(channel.get(), nullptr, "", "{\"position\":1}", nullptr), -1);
  support::variable_list headers(hlv_variable_new("X-Zorbel-Order", "first"));
  headers->next = hlv_variable_new("X-Zorbel-Order", "second");
  EXPECT_EQ(send(channel.get(), headers.get(), "application/json", "{\"position\":42}", nullptr),
            0);

  const rig::finished call = caller.get();
  EXPECT_EQ(call.status, 0) << call.out << call.err;
  // SIPp has hung up.
  EXPECT_EQ(send(channel.get(), nullptr, "application/json", "{\"position\":43}", nullptr), -1);
}

}  // namespace
