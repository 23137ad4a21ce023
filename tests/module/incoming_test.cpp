// Phones' chunks in, complete requests out: reassembly, sessions, the cipher and refusals.
#include <gtest/gtest.h>

#include <chrono>

#include "halvoran/utils.h"
#include "host/clock.h"
#include "module/phone_message/transaction.h"
#include "tests/module/message_path.h"

namespace zorbel {
namespace {

using namespace path;

class incoming : public layer_test {
 protected:
  void SetUp() override {
    layer_test::SetUp();
    session_ = make_session();
    ASSERT_TRUE(session_);
  }

  // The headers of a ConfigRequest chunk on the session.
  headers request(const std::string& id, headers more = {}) const {
    more.insert(more.begin(), {{header::request_type, "ConfigRequest"},
                               {header::session, session_->id},
                               {header::mac, phone_mac},
                               {header::id, id}});
    return routed(more);
  }

  static ref<phone_msg_transaction> read(const headers& fields, const std::string& text = "") {
    deliver(fields, text);
    return phone_msg_read(1000);
  }

  ref<phone_msg_session> session_;
};

headers with(headers fields, const headers& more) {
  fields.insert(fields.end(), more.begin(), more.end());
  return fields;
}

TEST_F(incoming, a_request_completes_when_each_number_up_to_the_final_one_is_there) {
  struct chunk {
    int seq;
    bool finished;
  };
  const struct {
    const char* label;
    std::vector<chunk> chunks;
    bool completes;
  } cases[] = {
      {"out of order", {{1, false}, {0, false}, {2, true}}, true},
      {"a repeated number counts once", {{0, false}, {0, false}, {2, true}, {1, false}}, true},
      {"a gap", {{0, false}, {2, true}}, false},
  };
  int id = 100;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.label);
    const std::string request_id = std::to_string(++id);
    ref<phone_msg_transaction> completed;
    for (size_t index = 0; index < each.chunks.size(); ++index) {
      const chunk& part = each.chunks[index];
      ASSERT_FALSE(completed) << "complete before chunk " << index;
      headers fields = request(
          request_id, {{header::sequence, std::to_string(part.seq)},
                       {"User-Agent", part.seq == 0 ? "zorbel T42 1.0" : "Zorbel T99 2.0"}});
      if (part.finished) fields.emplace_back(header::finished, "1");
      completed = read(fields, "b" + std::to_string(part.seq));
    }
    EXPECT_EQ(static_cast<bool>(completed), each.completes);
    if (!completed) continue;
    EXPECT_EQ(completed->body, "b0b1b2");
    // Headers come from the lowest number.
    EXPECT_EQ(completed->model, "T42");
    EXPECT_EQ(completed->id, request_id);
    EXPECT_EQ(completed->session, session_);
  }
}

TEST_F(incoming, a_chunk_joins_only_a_request_of_its_own_session) {
  const auto other = make_session();
  ASSERT_TRUE(other);
  const auto on = [](const ref<phone_msg_session>& session, const char* seq, bool finished) {
    headers fields = routed({{header::request_type, "ConfigRequest"},
                             {header::session, session->id},
                             {header::mac, phone_mac},
                             {header::id, "9"},
                             {header::sequence, seq}});
    if (finished) fields.emplace_back(header::finished, "1");
    return fields;
  };
  EXPECT_FALSE(read(on(session_, "0", false), "mine0 "));
  EXPECT_FALSE(read(on(other, "0", false), "theirs0 "));
  // Without a session the same key is a third request.
  EXPECT_FALSE(read(routed({{header::request_type, "Echo"},
                            {header::mac, phone_mac},
                            {header::id, "9"},
                            {header::sequence, "1"},
                            {header::finished, "1"}}),
                    "echo1"));
  const auto theirs = read(on(other, "1", true), "theirs1");
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->body, "theirs0 theirs1");
  EXPECT_EQ(theirs->session, other);
  const auto mine = read(on(session_, "1", true), "mine1");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->body, "mine0 mine1");
}

TEST_F(incoming, a_salted_request_is_decrypted_and_a_bad_one_dropped) {
  const std::string salt = "0011223344556677";
  const std::string cipher = phone_encrypt(salt, "<config request=\"1\" />");
  const headers secrets = {{header::salt, salt},
                           {header::password, phone_encrypt(salt, "1234")},
                           {header::config_password, phone_encrypt(salt, "global")},
                           {header::config_token, phone_encrypt(salt, "token")}};
  // The body's base64 text is split between the chunks.
  EXPECT_FALSE(read(with(request("20", {{header::sequence, "0"}}), secrets), cipher.substr(0, 10)));
  const auto completed =
      read(with(request("20", {{header::sequence, "1"}, {header::finished, "1"}}), secrets),
           cipher.substr(10));
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->body, "<config request=\"1\" />");
  EXPECT_EQ(completed->password, "1234");
  EXPECT_EQ(completed->config_password, "global");
  EXPECT_EQ(completed->config_token, "token");

  const struct {
    const char* label;
    headers fields;
    std::string text;
  } refused[] = {
      {"bad salt", request("21", {{header::salt, "00112233445566ZZ"}}), cipher},
      {"bad base64", request("22", {{header::salt, salt}}), "%%%%"},
      {"other salt", request("23", {{header::salt, "7766554433221100"}}), cipher},
      {"bad secret", request("24", {{header::salt, salt}, {header::password, "AAAA"}}), cipher},
      {"no session",
       routed({{header::request_type, "Echo"}, {header::id, "25"}, {header::salt, salt}}), cipher},
  };
  for (const auto& each : refused) {
    SCOPED_TRACE(each.label);
    EXPECT_FALSE(read(each.fields, each.text));
  }
}

TEST_F(incoming, session_problems_are_answered_or_dropped) {
  // No session id: dropped, unanswered.
  EXPECT_FALSE(read(routed({{header::request_type, "PingRequest"}, {header::id, "1"}})));
  // A MAC that would rewrite the stored record: dropped, unanswered.
  EXPECT_FALSE(read(request("2", {{header::mac, "00AA;auth_flags=0"}})));
  EXPECT_FALSE(read(request("3", {{header::mac, "00AA\x01"}})));
  EXPECT_TRUE(everything_sent().empty());

  // An unknown session: a plain handshake error to the address with its transport.
  EXPECT_FALSE(read(routed({{header::request_type, "PingRequest"},
                            {header::session, "no-such-session"},
                            {header::id, "4"},
                            {header::pjsip_transport, "udp"}})));
  auto sent = everything_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(var(sent[0], header::response_type), "HandshakeResponse");
  EXPECT_EQ(var(sent[0], header::error_id), "-398");
  EXPECT_EQ(var(sent[0], header::response_uri), std::string(phone_uri) + ";transport=udp");
  EXPECT_EQ(var(sent[0], header::id), "4");
  EXPECT_FALSE(var(sent[0], header::session));

  // Another phone's MAC, or a contact on another host: -398 on the session, without the suffix.
  const headers mismatches[] = {
      request("5", {{header::mac, "00AABBCCDDEF"}, {header::pjsip_transport, "udp"}}),
      request("6", {{"Contact", "<sip:phone@10.1.1.1:5070>"}}),
  };
  for (const auto& fields : mismatches) {
    EXPECT_FALSE(read(fields));
    sent = everything_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(var(sent[0], header::response_type), "ConfigResponse");
    EXPECT_EQ(var(sent[0], header::error_id), "-398");
    EXPECT_EQ(var(sent[0], header::response_uri), phone_uri);
    EXPECT_EQ(var(sent[0], header::session), session_->id);
    EXPECT_EQ(phone_decrypt(sent), "Command: <error msg=\"Session Timeout\" />");
  }

  // No MAC header at all, and a changed contact on the same host, still belong to the session.
  headers without_mac = request("7", {{"Contact", "<sip:other@127.0.0.1:5070>"}});
  std::erase_if(without_mac, [](const auto& field) { return field.first == header::mac; });
  EXPECT_TRUE(read(without_mac));
  // Only a URI in angle brackets is compared with the session's contact.
  EXPECT_TRUE(read(request("9", {{"Contact", "sip:phone@10.1.1.1:5070"}})));

  // A session that a handshake without MAC made holds none to compare a request's with.
  const auto macless = make_session("");
  ASSERT_TRUE(macless);
  EXPECT_TRUE(read(routed({{header::request_type, "ConfigRequest"},
                           {header::session, macless->id},
                           {header::mac, phone_mac},
                           {header::id, "8"}})));
  EXPECT_TRUE(everything_sent().empty());
}

TEST_F(incoming, a_session_without_user_agent_learns_it_from_the_next_request) {
  const auto session = phone_msg_session_alloc({.contact = phone_contact,
                                                .response_uri = phone_uri,
                                                .client_cert = rig::shared_phone().pem(),
                                                .user_agent = ""});
  ASSERT_TRUE(session);
  halvoran::clock_advance(std::chrono::seconds(30));
  const auto on_session = [&](const char* id, const char* agent) {
    return routed({{header::request_type, "ConfigRequest"},
                   {header::session, session->id},
                   {header::id, id},
                   {"User-Agent", agent}});
  };
  // The host's clock goes on with real time too, so a second may begin during a read.
  const time_t before = hlv_tvnow().tv_sec;
  ASSERT_TRUE(read(on_session("1", "Zorbel T46 2.0")));
  const time_t after = hlv_tvnow().tv_sec;
  time_t learned = 0;
  {
    const support::object_lock lock(*session);
    learned = session->last_activity;
  }
  EXPECT_GE(learned, before);
  EXPECT_LE(learned, after);
  halvoran::clock_advance(std::chrono::seconds(5));
  // Once known, it stays, and later requests do not freshen the session.
  ASSERT_TRUE(read(on_session("2", "Zorbel T48 3.0")));
  const support::object_lock lock(*session);
  EXPECT_EQ(session->user_agent, "Zorbel T46 2.0");
  EXPECT_EQ(session->last_activity, learned);
}

TEST_F(incoming, the_reader_prunes_sessions_at_most_every_five_seconds) {
  // A read prunes, and a session made idle for 120 seconds just after it waits for the next one.
  halvoran::clock_advance(std::chrono::seconds(10));
  phone_msg_read(0);
  const auto idle = make_session("");
  ASSERT_TRUE(idle);
  {
    const support::object_lock lock(*idle);
    idle->last_activity -= 120;
  }
  halvoran::clock_advance(std::chrono::seconds(5));
  phone_msg_read(0);
  EXPECT_TRUE(phone_msg_session_find(idle->id));
  halvoran::clock_advance(std::chrono::seconds(1));
  phone_msg_read(0);
  EXPECT_FALSE(phone_msg_session_find(idle->id));
}

TEST_F(incoming, a_request_whose_chunks_stop_is_forgotten_after_forty_seconds) {
  EXPECT_FALSE(read(request("30", {{header::sequence, "0"}}), "b0"));
  EXPECT_FALSE(read(request("30", {{header::sequence, "1"}}), "b1"));
  halvoran::clock_advance(std::chrono::seconds(41));
  // Had the first two stayed, this would complete the request.
  EXPECT_FALSE(read(request("30", {{header::sequence, "2"}, {header::finished, "1"}}), "b2"));
}

TEST_F(incoming, what_a_request_must_carry) {
  const std::string salt = "0011223344556677";
  const struct {
    const char* label;
    headers fields;
    std::string text;
    bool completes;
  } cases[] = {
      {"plain HalvoranRequest with a body",
       routed({{header::request_type, "HalvoranRequest"}, {header::session, session_->id}}),
       "GET / HTTP/1.1", false},
      {"salted HalvoranRequest",
       routed({{header::request_type, "HalvoranRequest"},
               {header::session, session_->id},
               {header::salt, salt}}),
       phone_encrypt(salt, "GET / HTTP/1.1"), true},
      {"no type at all", routed({{header::session, session_->id}}), "", false},
      {"an empty ID without a sequence", routed({{header::request_type, "Echo"}, {header::id, ""}}),
       "ping", true},
      {"a sequence that is no number", request("40", {{header::sequence, "x1"}}), "", false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.label);
    EXPECT_EQ(static_cast<bool>(read(each.fields, each.text)), each.completes);
  }
}

}  // namespace
}  // namespace zorbel
