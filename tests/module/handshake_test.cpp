// The handshake as a phone sees it: the HandshakeResponse it receives, and the silence that a
// bad certificate gets. Also the answer that tells a phone to handshake again.
#include "module/phone_message/handshake.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "module/phone_request/dispatch.h"
#include "tests/module/message_layer.h"

namespace zorbel {
namespace {

using testing_layer::base64_decoded;

using testing_layer::caught_message;

// The defaults make a request that succeeds, so run({}) is the good case and each failing case
// spoils one part of it. The headers hold bare pointers, so names and values must outlive the
// request, as string literals do.
struct phone_request {
  std::vector<std::pair<const char*, const char*>> headers = {
      {"Contact", "<sip:phone@10.0.0.5:5060>"},
      {"User-Agent", "Zorbel T42 1.0"},
      {"X-Zorbel-AppServer-MACAddress", "00:11:22:33:44:55"},
      {"X-Zorbel-AppServer-Response-URI", "pjsip:10.0.0.5:5060"}};
  std::string certificate = rig::shared_phone().pem();
};

class handshake : public testing_layer::message_layer {
 protected:
  using message_layer::message_layer;

  // The base SetUp comes first because the configuration is read right after it. Each of the two
  // contexts is diverted under its own label, and that label appears in the destination of a
  // caught message, which is how a test tells the stacks apart.
  void SetUp() override {
    message_layer::SetUp();
    testing_layer::catcher::divert(phone_config_get()->pjsip_message_context, "pjsip");
    phone_config_set_sip_message_context("sip_phones");
    testing_layer::catcher::divert("sip_phones", "sip");
  }

  // Runs the handshake handler as the dispatcher would, and returns what reached the phone before
  // a marker sent after it: messages to one place leave in the order queued.
  std::optional<caught_message> run(const phone_request& request) {
    auto transaction = make_object<phone_msg_transaction>();
    transaction->first_msg = ref<hlv_msg>::adopt(hlv_msg_alloc());
    for (const auto& [name, value] : request.headers) {
      hlv_msg_set_var(transaction->first_msg.get(), name, value);
    }
    // Taken from the headers, so a request without the MAC header gives a transaction with an
    // empty MAC. The response URI below is fixed instead and doesn't follow the headers.
    transaction->mac =
        or_empty(hlv_msg_get_var(transaction->first_msg.get(), "X-Zorbel-AppServer-MACAddress"));
    transaction->body = request.certificate;
    transaction->response_uri = "pjsip:10.0.0.5:5060";
    transaction->id = "7";
    transaction->outgoing = std::make_unique<phone_msg_outgoing>();
    transaction->outgoing->response_type = "HandshakeResponse";
    transaction->outgoing->response_uri = transaction->response_uri;
    transaction->outgoing->id = transaction->id;
    // The catcher keeps the messages of earlier runs in the same test, so this count marks where
    // the new ones begin.
    const size_t before = phone_.messages().size();
    // The release gives the transaction up to the handler; it must not be used here afterwards.
    handle_request_handshake(transaction.release());
    // The marker goes to the same URI as the answer would, so once it arrives, no answer before it
    // means silence. No test has to sit out a timeout to prove that nothing was sent.
    phone_msg_outgoing_send_handshake_error("marker", "pjsip:10.0.0.5:5060");
    std::vector<caught_message> caught;
    EXPECT_TRUE(rig::wait_until([&] {
      caught = phone_.messages();
      return caught.size() > before && caught.back().headers["X-Zorbel-AppServer-ID"] == "marker";
    }));
    // Leaves only what this run sent. With 2 older messages and 4 caught, the erase leaves the
    // answer and the marker, and the pop leaves the answer.
    caught.erase(caught.begin(), caught.begin() + static_cast<long>(before));
    caught.pop_back();
    EXPECT_LE(caught.size(), 1u);
    if (caught.empty()) return std::nullopt;
    return caught.front();
  }

  // Takes the request by value, so the caller's copy stays whole and without({}, name) starts from
  // the defaults. The comparison with a string_view is by text, not by pointer.
  static phone_request without(phone_request request, std::string_view header) {
    std::erase_if(request.headers, [&](const auto& each) { return each.first == header; });
    return request;
  }

  testing_layer::catcher phone_;
};

TEST_F(handshake, a_phone_of_the_authority_gets_its_session_and_common_pass) {
  auto answer = run({});
  ASSERT_TRUE(answer);
  // The destination is the label given to divert, then a bar, then the whole response URI.
  EXPECT_EQ(answer->to, "testphone:pjsip|pjsip:10.0.0.5:5060");
  EXPECT_EQ(answer->headers["X-Zorbel-AppServer-ResponseType"], "HandshakeResponse");
  EXPECT_EQ(answer->headers["X-Zorbel-AppServer-ID"], "7");
  EXPECT_EQ(answer->headers["X-Zorbel-AppServer-Token-Auth-Requirements"], "user");
  EXPECT_EQ(answer->headers["X-Zorbel-AppServer-Userlist-Auth-Requirements"], "none");
  EXPECT_EQ(answer->body, server_pem);
  EXPECT_FALSE(answer->headers.contains("X-Zorbel-AppServer-Message-Salt"));

  const auto session = phone_msg_session_find(answer->headers["X-Zorbel-AppServer-Session"]);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->contact, "sip:phone@10.0.0.5:5060");
  EXPECT_EQ(session->mac, "00:11:22:33:44:55");
  // The handshake opens a session but doesn't authenticate it.
  EXPECT_FALSE(session->authenticated);
  // The default certificate belongs to the shared phone, so that phone's key can decrypt the
  // password. The result must be the very pass the session holds.
  const std::string pass =
      rig::shared_phone().decrypt(base64_decoded(answer->headers["X-Zorbel-AppServer-Password"]));
  EXPECT_EQ(pass.size(), 40u);
  EXPECT_EQ(pass, session->crypto.common_pass);
}

TEST_F(handshake, the_contact_comes_from_a_name_addr_in_from_when_there_is_no_contact) {
  phone_request request = without({}, "Contact");
  // The quoted display name has angle brackets of its own, so taking the first pair would give 3
  // as the contact. The tag after the closing bracket must not end up in the contact either.
  request.headers.push_back({"From", "\"Desk <3>\" <sip:desk@10.0.0.5:5060>;tag=1"});
  // A missing MAC doesn't stop the handshake; the session just has none.
  request = without(request, "X-Zorbel-AppServer-MACAddress");
  auto answer = run(request);
  ASSERT_TRUE(answer);
  const auto session = phone_msg_session_find(answer->headers["X-Zorbel-AppServer-Session"]);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->contact, "sip:desk@10.0.0.5:5060");
  EXPECT_TRUE(session->mac.empty());
}

TEST_F(handshake, only_a_verified_phone_ends_the_sessions_of_its_mac) {
  auto first = run({});
  ASSERT_TRUE(first);
  const std::string first_id = first->headers["X-Zorbel-AppServer-Session"];

  // The forged request carries the same MAC as the first and differs only in the certificate's
  // issuer. It gets no answer, and the first session must survive it.
  const rig::authority stranger("Another Authority");
  phone_request forged;
  forged.certificate = stranger.issue("forger").pem();
  EXPECT_FALSE(run(forged));
  EXPECT_TRUE(phone_msg_session_find(first_id));

  // The same MAC with a good certificate replaces the first session, which leaves one and not two.
  auto second = run({});
  ASSERT_TRUE(second);
  EXPECT_FALSE(phone_msg_session_find(first_id));
  EXPECT_TRUE(phone_msg_session_find(second->headers["X-Zorbel-AppServer-Session"]));
  EXPECT_EQ(phone_msg_sessions().size(), 1u);
}

TEST_F(handshake, failures_get_no_answer_and_leave_no_session) {
  phone_request empty_body;
  empty_body.certificate = "";
  phone_request other_authority;
  other_authority.certificate = rig::authority("Another Authority").issue("p").pem();
  // The default MAC is removed first so that the request carries only the bad one, whose semicolon
  // and equals sign could otherwise pass for another field.
  phone_request bad_mac = without({}, "X-Zorbel-AppServer-MACAddress");
  bad_mac.headers.push_back({"X-Zorbel-AppServer-MACAddress", "00:11;auth_flags=31"});
  // The defaults have no From header, so removing Contact alone leaves no source for the contact.
  const struct {
    const char* what;
    phone_request request;
  } cases[] = {
      {"an empty body", empty_body},
      {"another authority's certificate", other_authority},
      {"no user agent", without({}, "User-Agent")},
      {"no contact and no from", without({}, "Contact")},
      {"a MAC that would rewrite its record", bad_mac},
  };
  // The session check runs after each case, so a leftover session is reported under the case that
  // made it.
  for (const auto& each : cases) {
    EXPECT_FALSE(run(each.request)) << each.what;
    EXPECT_TRUE(phone_msg_sessions().empty()) << each.what;
  }
}

class handshake_without_server_certificate : public handshake {
 protected:
  // This configuration line names only a trust certificate, so the default request, answered in
  // the other fixture, gets silence here.
  handshake_without_server_certificate() : handshake("trust_certificate = trust.pem\n") {}
};

TEST_F(handshake_without_server_certificate, no_handshake_succeeds) {
  EXPECT_FALSE(run({}));
  EXPECT_TRUE(phone_msg_sessions().empty());
}

TEST_F(handshake, an_unknown_session_is_told_to_handshake_again_through_its_stack) {
  // The scheme picks the stack: pjsip has its own, while sip and sips share one. The destination
  // keeps the URI whole, with its port and transport.
  const struct {
    const char* uri;
    const char* stack;
  } cases[] = {{"pjsip:10.0.0.5:5060;transport=udp", "pjsip"},
               {"sip:10.0.0.5:5062;transport=tcp", "sip"},
               {"sips:10.0.0.5:5061", "sip"}};
  for (const auto& each : cases) {
    // Messages pile up over the loop, so each round waits for the count to grow before it reads
    // the last one.
    const size_t before = phone_.messages().size();
    phone_msg_outgoing_send_handshake_error("12", each.uri);
    ASSERT_TRUE(rig::wait_until([&] { return phone_.messages().size() > before; })) << each.uri;
    caught_message answer = phone_.messages().back();
    EXPECT_EQ(answer.to, std::string("testphone:") + each.stack + "|" + each.uri);
    EXPECT_EQ(answer.headers["X-Zorbel-AppServer-ResponseType"], "HandshakeResponse");
    // The answer has the same response type as a successful handshake; the error ID and the
    // absence of a session set it apart.
    EXPECT_EQ(answer.headers["X-Zorbel-AppServer-Error-ID"], "-398");
    EXPECT_EQ(answer.headers["X-Zorbel-AppServer-ID"], "12");
    EXPECT_FALSE(answer.headers.contains("X-Zorbel-AppServer-Session"));
  }
}

}  // namespace
}  // namespace zorbel
