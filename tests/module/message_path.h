// What the tests of the message path share: a host in this process whose messages to phones land
// in an outbox instead of a SIP stack, phones' messages put straight into the module's read queue,
// sessions with a known pass, and the phone's side of the cipher, written against the crypto
// library alone.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halvoran/message.h"
#include "halvoran/pbx.h"
#include "module/lifecycle.h"
#include "module/phone_config.h"
#include "module/phone_message/protocol.h"
#include "module/phone_message/routing.h"
#include "module/phone_message/session.h"
#include "module/phone_message/transaction.h"
#include "module/phone_network_handler2.h"
#include "support/base64.h"
#include "support/object.h"
#include "tests/rig/certificates.h"
#include "tests/rig/rig.h"

namespace zorbel::path {

using support::ref;
using headers = std::vector<std::pair<std::string, std::string>>;

constexpr char phone_context[] = "test_phones";
constexpr char phone_uri[] = "pjsip:127.0.0.1:5070";
constexpr char phone_contact[] = "sip:phone@127.0.0.1:5070";
constexpr char phone_mac[] = "00AABBCCDDEE";
constexpr char pass[] = "0123456789012345678901234567890123456789";

inline std::optional<std::string> var(const ref<hlv_msg>& message, const char* name) {
  const char* const value = hlv_msg_get_var(message.get(), name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

inline std::string body(const ref<hlv_msg>& message) {
  return support::or_empty(hlv_msg_get_body(message.get())).data();
}

// Every message that the dialplan hands to the technology "outbox", in the order routed.
class outbox {
 public:
  static int receive(hlv_msg* message, const char*, const char*) {
    const std::scoped_lock lock(lock_);
    received_.push_back(ref<hlv_msg>::share(message));
    return 0;
  }
  static void clear() {
    const std::scoped_lock lock(lock_);
    received_.clear();
  }
  // Those received once `count` have arrived; fewer when they did not.
  static std::vector<ref<hlv_msg>> wait_for(size_t count) {
    rig::wait_until([count] {
      const std::scoped_lock lock(lock_);
      return received_.size() >= count;
    });
    const std::scoped_lock lock(lock_);
    return received_;
  }

 private:
  static inline std::mutex lock_;
  static inline std::vector<ref<hlv_msg>> received_;
};

constexpr hlv_msg_tech outbox_technology = {.name = "outbox", .send = outbox::receive};

// Has the module's messages to `context` land in the outbox, marked X-Test-Context: `context`.
inline void capture(const std::string& context) {
  msg_destroy_dialplan_routing(context);
  hlv_context_find_or_create(context.c_str(), "tests");
  const std::string mark = "MESSAGE_DATA(X-Test-Context)=" + context;
  hlv_add_extension(context.c_str(), 1, "zorbel_phone_module", 1, nullptr, "Set", mark.c_str(),
                    "tests");
  hlv_add_extension(context.c_str(), 1, "zorbel_phone_module", 2, nullptr, "MessageSend",
                    "outbox:phone", "tests");
}

// Puts a phone's message into the module's read queue, as the dialplan does.
inline void deliver(const headers& fields, const std::string& text = "") {
  auto message = ref<hlv_msg>::adopt(hlv_msg_alloc());
  for (const auto& [name, value] : fields) {
    hlv_msg_set_var(message.get(), name.c_str(), value.c_str());
  }
  hlv_msg_set_body(message.get(), text.c_str());
  hlv_msg_send(message.release(), "zorbel_phone:proxy", nullptr);
}

// The headers that every phone's message has once the dialplan has routed it.
inline headers routed(headers fields) {
  fields.insert(fields.begin(), {{header::response_uri, phone_uri},
                                 {header::response_fullcontact, phone_contact},
                                 {"Contact", std::string("<") + phone_contact + ">"}});
  return fields;
}

// The phone's cipher run: AES-128-CBC, key and IV by EVP_BytesToKey with SHA-1 and one round.
inline std::optional<std::string> phone_cipher(bool encrypt, const std::string& secret,
                                               const std::string& salt_hex,
                                               const std::string& input) {
  unsigned char salt[8] = {};
  for (size_t index = 0; index < 8 && 2 * index + 1 < salt_hex.size(); ++index) {
    salt[index] = static_cast<unsigned char>(std::stoi(salt_hex.substr(2 * index, 2), nullptr, 16));
  }
  unsigned char key[EVP_MAX_KEY_LENGTH];
  unsigned char iv[EVP_MAX_IV_LENGTH];
  EVP_BytesToKey(EVP_aes_128_cbc(), EVP_sha1(), salt,
                 reinterpret_cast<const unsigned char*>(secret.data()),
                 static_cast<int>(secret.size()), 1, key, iv);
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
      EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string output(input.size() + 32, '\0');
  int first = 0;
  int last = 0;
  auto* const out = reinterpret_cast<unsigned char*>(output.data());
  if (EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key, iv, encrypt) != 1 ||
      EVP_CipherUpdate(context.get(), out, &first,
                       reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), out + first, &last) != 1) {
    return std::nullopt;
  }
  output.resize(static_cast<size_t>(first) + static_cast<size_t>(last));
  return output;
}

// A field as a phone sends it: encrypted with the session's pass and base64-coded.
inline std::string phone_encrypt(const std::string& salt_hex, const std::string& plain) {
  return support::base64_encode(phone_cipher(true, pass, salt_hex, plain).value());
}

// What the phone reads from the chunks of one encrypted message: their bodies decoded one by
// one, joined and decrypted as one.
inline std::optional<std::string> phone_decrypt(const std::vector<ref<hlv_msg>>& chunks) {
  if (chunks.empty()) return std::nullopt;
  std::string cipher;
  for (const auto& chunk : chunks) {
    const auto bytes = support::base64_decode(body(chunk));
    if (!bytes) return std::nullopt;
    cipher += *bytes;
  }
  return phone_cipher(false, pass, var(chunks[0], header::salt).value_or(""), cipher);
}

// A session as a handshake leaves it, whose answers go to `uri`, with the common pass `pass`.
inline ref<phone_msg_session> make_session(const std::string& mac = phone_mac,
                                           const std::string& uri = phone_uri) {
  session_request request;
  request.mac = mac;
  request.contact = phone_contact;
  request.response_uri = uri;
  request.client_cert = rig::shared_phone().pem();
  request.user_agent = "Zorbel T42 1.0";
  auto session = phone_msg_session_alloc(request);
  if (session) {
    const support::object_lock lock(*session);
    session->crypto.common_pass = pass;
  }
  return session;
}

// A host with the phone module's settings, whose messages to phones land in the outbox.
class host_test : public testing::Test {
 protected:
  host_test()
      : host_({{"res_zorbel_phone.conf", std::string("[general]\npjsip_message_context = ") +
                                             phone_context + "\nmessage_delay = 0\n"}}) {}

  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(hlv_msg_tech_register(&outbox_technology), 0);
    outbox::clear();
  }
  void TearDown() override {
    hlv_context_destroy(nullptr, "tests");
    hlv_msg_tech_unregister(&outbox_technology);
  }

  // Sends a marker and waits for it, so that whatever was sent before it has arrived too. Empties
  // the outbox.
  std::vector<ref<hlv_msg>> everything_sent() {
    auto marker = phone_msg_to_phone(phone_context);
    hlv_msg_set_var(marker.get(), "X-Test-Marker", "1");
    hlv_msg_queue(marker.release());
    std::vector<ref<hlv_msg>> sent;
    rig::wait_until([&] {
      sent = outbox::wait_for(0);
      return !sent.empty() && var(sent.back(), "X-Test-Marker");
    });
    EXPECT_TRUE(!sent.empty() && var(sent.back(), "X-Test-Marker"));
    if (!sent.empty()) sent.pop_back();
    outbox::clear();
    return sent;
  }

  rig::held_clock clock_;
  rig::host host_;
};

// The message layer's parts without the module's reading thread, so that a test reads itself.
class layer_test : public host_test {
 protected:
  void SetUp() override {
    host_test::SetUp();
    ASSERT_EQ(load_phone_config(), 0);
    capture(phone_context);
    ASSERT_TRUE(phone_msg_sessions_create());
    phone_message_set_cert(rig::shared_authority().pem());
    phone_msg_transactions_create();
    ASSERT_EQ(phone_network_handler2_init(), 0);
  }
  void TearDown() override {
    phone_network_handler2_destroy();
    phone_msg_transactions_release();
    phone_message_set_cert("");
    phone_msg_sessions_release();
    phone_config_unload();
    host_test::TearDown();
  }
};

// The whole module, loaded, with its reading thread and pool, trusting rig::shared_authority().
class module_test : public host_test {
 protected:
  void SetUp() override {
    host_test::SetUp();
    host_.folder().write("trust.pem", rig::shared_authority().pem());
    host_.folder().write("res_zorbel_phone.conf",
                         std::string("[general]\npjsip_message_context = ") + phone_context +
                             "\nmessage_delay = 0\ntrust_certificate = " + host_.folder().path() +
                             "/trust.pem\n" + more_settings());
    ASSERT_EQ(load_module(), 0);
    capture(phone_context);
  }
  void TearDown() override {
    unload_module();
    host_test::TearDown();
  }
  // What follows the settings in res_zorbel_phone.conf: further keys of [general], then sections.
  virtual std::string more_settings() const { return ""; }

  // The chunks of the answer to the request `id`, once its last chunk has arrived.
  static std::vector<ref<hlv_msg>> answer_to(const std::string& id) {
    std::vector<ref<hlv_msg>> chunks;
    rig::wait_until([&] {
      chunks.clear();
      bool finished = false;
      for (const auto& each : outbox::wait_for(0)) {
        if (var(each, header::id) != id) continue;
        chunks.push_back(each);
        finished = finished || var(each, header::finished) || !var(each, header::sequence);
      }
      return finished;
    });
    return chunks;
  }
};

}  // namespace zorbel::path
