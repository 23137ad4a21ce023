// The module's messages to phones: chunks, their cipher stream, headers and numbering.
#include "module/phone_message/outgoing.h"

#include <gtest/gtest.h>

#include "module/phone_message/transaction.h"
#include "tests/module/message_path.h"

namespace zorbel {
namespace {

using namespace path;

// 1000 characters that differ from one chunk to the next.
std::string long_body(size_t size = 1000) {
  std::string text;
  // Whole numbers are appended until the text reaches the size, so it may overshoot by a few
  // characters; the final cut makes the length exact.
  for (size_t index = 0; text.size() < size; ++index) text += std::to_string(index) + ' ';
  return text.substr(0, size);
}

class outgoing : public layer_test {
 protected:
  // The base sets up the layer before a session is made on it. A null session fails the assertion
  // here, and the test body is then skipped.
  void SetUp() override {
    layer_test::SetUp();
    session_ = make_session();
    ASSERT_TRUE(session_);
  }

  ref<phone_msg_session> session_;
};

TEST_F(outgoing, a_long_body_is_one_cipher_stream_over_chunks) {
  const struct {
    const char* label;
    const char* response_type;
    const char* event_name;
    std::string uri;
    std::vector<size_t> pieces;  // Body characters a chunk.
  } cases[] = {
      {"udp", "ConfigResponse", "", phone_uri, {420, 420, 160}},
      {"tcp", "ConfigResponse", "", std::string(phone_uri) + ";transport=tcp", {900, 100}},
      // "Command: " counts towards the chunk's 420 characters.
      {"event", "", "zorbel.config.update", phone_uri, {411, 411, 178}},
  };
  const std::string text = long_body();
  // The pieces of each row add up to the 1000 characters of the body. In the event row each chunk
  // gives 9 characters to its prefix, so 420 leaves 411 for the body.
  for (const auto& each : cases) {
    SCOPED_TRACE(each.label);
    phone_msg_outgoing message;
    message.response_type = each.response_type;
    message.event_name = each.event_name;
    message.response_uri = each.uri;
    message.body = text;
    ASSERT_EQ(phone_msg_outgoing_send(message, session_.get()), 0);

    const auto chunks = everything_sent();
    ASSERT_EQ(chunks.size(), each.pieces.size());
    // Each chunk of an event starts with the prefix again, so it is part of the ciphered text once
    // a chunk and not once a message.
    const std::string prefix = *each.event_name ? "Command: " : "";
    std::string expected;
    size_t plain_so_far = 0;
    size_t cipher_so_far = 0;
    for (size_t index = 0; index < chunks.size(); ++index) {
      const bool last = index + 1 == chunks.size();
      EXPECT_EQ(var(chunks[index], header::sequence), std::to_string(index));
      // The header is absent on the chunks before the last, not present with another value.
      EXPECT_EQ(var(chunks[index], header::finished),
                last ? std::optional<std::string>("1") : std::nullopt);
      // One salt for all chunks, because they are parts of a single cipher run.
      EXPECT_EQ(var(chunks[index], header::salt), var(chunks[0], header::salt));
      EXPECT_EQ(var(chunks[index], header::session), session_->id);
      // Takes the prefixes back out of the expected length to get the offset in the body. For the
      // second event chunk that is 420 - 1 * 9 = 411.
      const std::string piece =
          prefix + text.substr(expected.size() - index * prefix.size(), each.pieces[index]);
      expected += piece;
      // CBC gives out whole blocks as the plaintext fills them, and the padding at the end.
      plain_so_far += piece.size();
      cipher_so_far += support::base64_decode(body(chunks[index]))->size();
      // In the udp row, 420 characters give 416 bytes of cipher text, 840 give 832 in total and
      // the last chunk brings it to (62 + 1) * 16 = 1008. Characters that don't fill a block wait
      // for the next chunk, so a chunk other than the last can't be deciphered completely alone.
      EXPECT_EQ(cipher_so_far, last ? (plain_so_far / 16 + 1) * 16 : plain_so_far / 16 * 16);
    }
    EXPECT_EQ(var(chunks[0], header::salt)->size(), 16u);
    EXPECT_EQ(phone_decrypt(chunks), expected);
  }
}

TEST_F(outgoing, an_error_without_body_is_a_command_with_the_error_element) {
  phone_msg_outgoing message;
  message.response_type = "ConfigResponse";
  message.response_uri = phone_uri;
  message.error_id = error_session_timeout;
  ASSERT_EQ(phone_msg_outgoing_send(message, session_.get()), 0);
  const auto chunks = everything_sent();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(var(chunks[0], header::error_id), "-398");
  EXPECT_EQ(var(chunks[0], header::sequence), "0");
  EXPECT_EQ(var(chunks[0], header::finished), "1");
  // The response type stays set, yet the text has the form of a command: with no body, the error
  // id supplies the element that is sent.
  EXPECT_EQ(phone_decrypt(chunks), "Command: <error msg=\"Session Timeout\" />");
}

TEST_F(outgoing, a_handshake_response_goes_plain_and_unnumbered_when_whole) {
  // The second row differs from the first in case alone and expects the same result, so the type
  // is matched without regard to case. The third is long enough to be split.
  const struct {
    const char* type;
    size_t size;
    std::vector<size_t> pieces;
  } cases[] = {
      {"HandshakeResponse", 572, {572}},
      {"handshakeresponse", 572, {572}},
      {"HandshakeResponse", 1000, {615, 385}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.type + std::to_string(each.size));
    phone_msg_outgoing message;
    message.response_type = each.type;
    message.response_uri = phone_uri;
    message.body = long_body(each.size);
    ASSERT_EQ(phone_msg_outgoing_send(message, session_.get()), 0);
    const auto chunks = everything_sent();
    ASSERT_EQ(chunks.size(), each.pieces.size());
    std::string joined;
    for (size_t index = 0; index < chunks.size(); ++index) {
      // Without a salt there is no cipher, so the body is compared as it was sent, with no base64
      // or decryption.
      EXPECT_FALSE(var(chunks[index], header::salt));
      EXPECT_EQ(body(chunks[index]).size(), each.pieces[index]);
      joined += body(chunks[index]);
    }
    EXPECT_EQ(joined, message.body);
    // A message in one chunk has neither number nor end mark; a split one needs both to be put
    // together again.
    if (chunks.size() == 1) {
      EXPECT_FALSE(var(chunks[0], header::sequence));
      EXPECT_FALSE(var(chunks[0], header::finished));
    } else {
      EXPECT_EQ(var(chunks[1], header::sequence), "1");
      EXPECT_EQ(var(chunks[1], header::finished), "1");
      EXPECT_FALSE(var(chunks[0], header::finished));
    }
  }
}

TEST_F(outgoing, secrets_are_runs_of_their_own_and_requests_are_numbered) {
  phone_msg_outgoing message;
  message.request_type = "ConfigRequest";
  message.response_uri = phone_uri;
  message.password_plain = "1234";
  message.config_token = "a token";
  ASSERT_EQ(phone_msg_outgoing_send(message, session_.get()), 0);
  ASSERT_EQ(phone_msg_outgoing_send(message, session_.get()), 0);
  const auto chunks = everything_sent();
  ASSERT_EQ(chunks.size(), 2u);
  const std::string salt = var(chunks[0], header::salt).value();
  // Deciphers one header alone with the message's salt. This works because each secret starts a
  // new cipher run and doesn't continue that of the body. A missing or undecodable header becomes
  // an empty text and fails the comparison.
  const auto field = [&](const char* name) {
    return phone_cipher(false, pass, salt,
                        support::base64_decode(var(chunks[0], name).value_or("")).value_or(""));
  };
  EXPECT_EQ(field(header::password), "1234");
  EXPECT_EQ(field(header::config_token), "a token");
  EXPECT_EQ(var(chunks[0], header::request_type), "ConfigRequest");
  // With neither body nor error id, this fixed text is sent in place of the body.
  EXPECT_EQ(phone_decrypt({chunks[0]}), "empty body");
  const int first = std::stoi(var(chunks[0], header::id).value());
  // Ids run up to 100000 and start again at 1. The first id is read rather than assumed, so the
  // check holds wherever the counter stands.
  EXPECT_EQ(std::stoi(var(chunks[1], header::id).value()), first == 100000 ? 1 : first + 1);
  EXPECT_NE(var(chunks[0], header::salt), var(chunks[1], header::salt));
}

TEST_F(outgoing, the_uri_scheme_chooses_the_stack_or_nothing_is_sent) {
  phone_config_set_sip_message_context("test_sip");
  // Messages to the second context are collected too; both SIP rows expect to find theirs there.
  capture("test_sip");
  const struct {
    const char* uri;
    int result;
    const char* context;
  } cases[] = {
      {"sips:127.0.0.1:5071", 0, "test_sip"},
      {"sip:127.0.0.1:5071", 0, "test_sip"},
      {phone_uri, 0, phone_context},
      {"xmpp:127.0.0.1:5071", -1, nullptr},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.uri);
    phone_msg_outgoing message;
    message.response_type = "PingResponse";
    message.response_uri = each.uri;
    EXPECT_EQ(phone_msg_outgoing_send(message, session_.get()), each.result);
    const auto chunks = everything_sent();
    ASSERT_EQ(chunks.size(), each.context ? 1u : 0u);
    if (each.context) {
      EXPECT_EQ(var(chunks[0], "X-Test-Context"), each.context);
    }
  }
}

TEST_F(outgoing, a_failed_cipher_or_missing_part_sends_nothing) {
  phone_msg_outgoing message;
  message.response_type = "PingResponse";
  message.response_uri = phone_uri;
  // The four refused sends differ in what is missing: the session, the type, then the cipher
  // password, without and with a secret to encrypt. Nothing is read between them, so the last line
  // covers them all.
  EXPECT_EQ(phone_msg_outgoing_send(message, nullptr), -1);
  phone_msg_outgoing untyped;
  untyped.response_uri = phone_uri;
  EXPECT_EQ(phone_msg_outgoing_send(untyped, session_.get()), -1);
  {
    const support::object_lock lock(*session_);
    // The same message was complete until now; without the password neither the body nor a secret
    // can be encrypted.
    session_->crypto.common_pass.clear();
  }
  EXPECT_EQ(phone_msg_outgoing_send(message, session_.get()), -1);
  message.password_plain = "1234";
  EXPECT_EQ(phone_msg_outgoing_send(message, session_.get()), -1);
  EXPECT_TRUE(everything_sent().empty());
}

TEST_F(outgoing, send_and_destroy_applies_the_marks_and_needs_a_session) {
  auto orphan = support::make_object<phone_msg_transaction>();
  orphan->outgoing = std::make_unique<phone_msg_outgoing>();
  orphan->outgoing->response_type = "PingResponse";
  orphan->outgoing->response_uri = phone_uri;
  // The transaction is passed as a copy of the reference, so the test still holds it afterwards
  // and can send it again once it has a session.
  EXPECT_EQ(phone_msg_send_and_destroy(orphan), -1);
  EXPECT_TRUE(everything_sent().empty());

  orphan->session = session_;
  orphan->mark_configured = true;
  // Now the reference is given away. The mark set on the transaction must show up on the session
  // after the send.
  EXPECT_EQ(phone_msg_send_and_destroy(std::move(orphan)), 0);
  EXPECT_TRUE(session_->configured);
  EXPECT_EQ(everything_sent().size(), 1u);
}

}  // namespace
}  // namespace zorbel
