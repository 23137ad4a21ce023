// The phone protocol between a simulated phone and the real host with the real modules, over UDP
// and over TCP, as the phone sees each chunk: the handshake, Echo, Ping and File, the answer to
// an unknown session, and the silence that meets a certificate of a stranger.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/phone/device.h"
#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace {

using phone::field::finished;
using phone::field::salt;
using phone::field::sequence;

const phone::authority& trusted() {
  static const phone::authority made;
  return made;
}

// Every byte value, NUL included, over several chunks of either transport.
std::string binary_file() {
  std::string data;
  for (int at = 0; at < 3000; ++at) data += static_cast<char>(at * 7 % 256);
  return data;
}

size_t chunks_for(size_t length, size_t size) {
  return length == 0 ? 1 : (length + size - 1) / size;
}

// The headers that every chunk of a server's message carries, and those that none may carry.
void expect_common_headers(const phone::answer& message, const std::string& type,
                           const std::string& id, const std::string& session) {
  for (const phone::sip_message& chunk : message.chunks) {
    EXPECT_EQ(chunk.value(phone::field::response_type), type);
    EXPECT_EQ(chunk.value(phone::field::id), id);
    EXPECT_EQ(chunk.value(phone::field::session), session);
    EXPECT_EQ(chunk.value(salt), message.field(salt));
    EXPECT_FALSE(chunk.find("X-Zorbel-AppServer-Response-URI")) << "routing data stays home";
    EXPECT_FALSE(chunk.find("X-Zorbel-AppServer-Response-FullContact"));
  }
}

// Chunk k of n: numbered k, Finished "1" on the last alone.
void expect_numbered(const phone::answer& message) {
  for (size_t k = 0; k < message.chunks.size(); ++k) {
    EXPECT_EQ(message.chunks[k].value(sequence), std::to_string(k));
    EXPECT_EQ(message.chunks[k].value(finished), k + 1 == message.chunks.size() ? "1" : "");
  }
}

// An encrypted message of `length` plaintext characters cut every `size`: each chunk carries the
// cipher bytes that one stream has produced by the end of its plaintext, the last the padding too.
void expect_encrypted_chunks(const phone::answer& message, size_t length, size_t size) {
  ASSERT_EQ(message.chunks.size(), chunks_for(length, size));
  EXPECT_EQ(message.field(salt).size(), 16u);
  EXPECT_EQ(phone::hex(phone::unhex(message.field(salt)).value_or("")), message.field(salt))
      << "upper-case digits";
  expect_numbered(message);
  size_t produced = 0;
  for (size_t k = 0; k < message.chunks.size(); ++k) {
    produced += phone::unbase64(message.chunks[k].body).value_or("").size();
    const size_t expected =
        k + 1 == message.chunks.size() ? (length / 16 + 1) * 16 : (k + 1) * size / 16 * 16;
    EXPECT_EQ(produced, expected) << "after chunk " << k;
  }
}

class protocol : public testing::TestWithParam<phone::transport_kind> {
 protected:
  protocol() : port_(rig::free_port()), server_certificate_(trusted().issue("server").certificate) {
    folder_.write("halvoran.conf", "[listen]\npjsip = 127.0.0.1:" + std::to_string(port_) + "\n");
    // The phones' From user names an endpoint of the phones' message context, so that their
    // messages reach the module however the stack identifies them.
    folder_.write("pjsip.conf",
                  "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n");
    folder_.write("trust.pem", trusted().certificate());
    folder_.write("server.pem", server_certificate_);
    folder_.write("files/firmware/blob.bin", binary_file());
    folder_.write("res_zorbel_phone.conf",
                  "[general]\ntrust_certificate = " + folder_.path() +
                      "/trust.pem\nserver_certificate = " + folder_.path() +
                      "/server.pem\nfile_directory = " + folder_.path() +
                      "/files\nmessage_delay = 0\n");
    host_ = std::make_unique<rig::child>(
        std::vector<std::string>{HALVORAN_BINARY, "-C", folder_.path()});
  }

  void SetUp() override { ASSERT_TRUE(host_->wait_for_line("Halvoran ready")) << host_->err(); }

  std::unique_ptr<phone::device> make_phone(phone::identity who) const {
    return std::make_unique<phone::device>(
        std::move(who),
        phone::device_options{
            .transport = GetParam(), .server = {"127.0.0.1", port_}, .user = "phones"});
  }

  bool tcp() const { return GetParam() == phone::transport_kind::tcp; }
  size_t plain_size() const { return tcp() ? 900 : 615; }
  size_t encrypted_size() const { return tcp() ? 900 : 420; }

  int port_;
  std::string server_certificate_;
  rig::scratch_folder folder_;
  std::unique_ptr<rig::child> host_;
};

INSTANTIATE_TEST_SUITE_P(transports, protocol,
                         testing::Values(phone::transport_kind::udp, phone::transport_kind::tcp),
                         [](const auto& instance) {
                           return instance.param == phone::transport_kind::udp ? "udp" : "tcp";
                         });

TEST_P(protocol, shakes_hands_echoes_and_pings) {
  const auto phone = make_phone(trusted().issue(phone::random_mac()));

  const std::string text(1000, 'e');
  const std::optional<phone::answer> echoed = phone->echo(text);
  ASSERT_TRUE(echoed) << host_->err();
  EXPECT_EQ(echoed->problem, "");
  EXPECT_EQ(echoed->body, text);
  EXPECT_EQ(echoed->field(phone::field::error_id), "0");
  ASSERT_EQ(echoed->chunks.size(), 1u) << "an echo is one message";
  for (const char* absent : {phone::field::session, salt, sequence, finished}) {
    EXPECT_FALSE(echoed->chunks[0].find(absent)) << absent;
  }

  const std::optional<phone::answer> shaken = phone->handshake();
  ASSERT_TRUE(shaken) << host_->err();
  EXPECT_EQ(shaken->problem, "");
  EXPECT_EQ(shaken->type, "HandshakeResponse");
  EXPECT_FALSE(phone->session().empty());
  EXPECT_EQ(phone->pass().size(), 40u);
  EXPECT_EQ(shaken->body, server_certificate_);
  EXPECT_FALSE(shaken->salted);
  EXPECT_EQ(phone->token_requirements(), "user");
  EXPECT_EQ(phone->userlist_requirements(), "none");
  expect_common_headers(*shaken, "HandshakeResponse", shaken->id, phone->session());
  ASSERT_EQ(shaken->chunks.size(), chunks_for(server_certificate_.size(), plain_size()));
  if (shaken->chunks.size() == 1) {
    EXPECT_FALSE(shaken->chunks[0].find(sequence)) << "a handshake in one chunk is not numbered";
    EXPECT_FALSE(shaken->chunks[0].find(finished));
  } else {
    expect_numbered(*shaken);
    for (size_t k = 0; k < shaken->chunks.size(); ++k) {
      EXPECT_EQ(shaken->chunks[k].body, server_certificate_.substr(k * plain_size(), plain_size()));
    }
  }

  const std::optional<phone::answer> pinged = phone->ping();
  ASSERT_TRUE(pinged) << host_->err();
  EXPECT_EQ(pinged->problem, "");
  EXPECT_EQ(pinged->error, 0);
  EXPECT_EQ(pinged->body, "empty body");
  EXPECT_TRUE(pinged->salted);
  expect_common_headers(*pinged, "PingResponse", pinged->id, phone->session());
  expect_encrypted_chunks(*pinged, pinged->body.size(), encrypted_size());
}

TEST_P(protocol, fetches_a_binary_file_byte_for_byte) {
  const auto phone = make_phone(trusted().issue(phone::random_mac()));
  ASSERT_TRUE(phone->handshake()) << host_->err();

  const std::optional<phone::answer> fetched = phone->file("firmware/blob.bin");
  ASSERT_TRUE(fetched) << host_->err();
  EXPECT_EQ(fetched->problem, "");
  EXPECT_EQ(fetched->error, 0);
  EXPECT_TRUE(fetched->body == binary_file()) << "the file arrives whole and unchanged";
  expect_common_headers(*fetched, "FileResponse", fetched->id, phone->session());
  expect_encrypted_chunks(*fetched, binary_file().size(), encrypted_size());

  const std::optional<phone::answer> missing = phone->file("firmware/none.bin");
  ASSERT_TRUE(missing) << host_->err();
  EXPECT_EQ(missing->problem, "") << "each chunk's plaintext begins with \"Command: \"";
  EXPECT_EQ(missing->error, -98);
  EXPECT_EQ(missing->body, "<error msg=\"The file requested was not found\" />");
  expect_encrypted_chunks(*missing, 9 + missing->body.size(), encrypted_size());
}

TEST_P(protocol, an_unknown_session_is_asked_for_a_new_handshake) {
  const auto phone = make_phone(trusted().issue(phone::random_mac()));
  phone->assume_session("4242", std::string(40, 'p'));

  const std::optional<phone::answer> refused = phone->ping();
  ASSERT_TRUE(refused) << host_->err();
  EXPECT_EQ(refused->type, "HandshakeResponse");
  EXPECT_EQ(refused->error, -398);
  EXPECT_EQ(refused->body, "");
  ASSERT_EQ(refused->chunks.size(), 1u);
  expect_common_headers(*refused, "HandshakeResponse", refused->id, "");
  for (const char* absent : {phone::field::session, salt, sequence, finished}) {
    EXPECT_FALSE(refused->chunks[0].find(absent)) << absent;
  }
}

TEST_P(protocol, a_certificate_of_a_stranger_gets_no_answer) {
  const phone::authority stranger("Somebody Else", 1024);
  const auto phone = make_phone(stranger.issue(phone::random_mac()));
  const std::string id = phone->next_id();
  for (const phone::chunk& piece : phone->chunks_of(phone->request_fields("Handshake", id, false),
                                                    phone->who().certificate, false)) {
    ASSERT_EQ(phone->send(piece), 202);
  }
  ASSERT_TRUE(rig::wait_until([&] {
    return host_->err().find("Session could not be created due to invalid credentials") !=
           std::string::npos;
  })) << host_->err();

  // Answers to one phone leave in the order queued, so an answer to the handshake would come
  // before this one.
  ASSERT_TRUE(phone->echo("still there"));
  for (const phone::sip_message& each : phone->received()) {
    EXPECT_NE(each.value(phone::field::id), id) << each.text();
  }
  EXPECT_TRUE(phone->session().empty());
}

}  // namespace
