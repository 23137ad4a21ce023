// What the tests of sessions, their store, the handshake and the listings share: a host with the
// module's settings and message layer loaded, an authority that signs phones' certificates, and
// a technology that catches what the module sends to phones.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "halvoran/message.h"
#include "halvoran/pbx.h"
#include "module/phone_auth.h"
#include "module/phone_config.h"
#include "module/phone_message/layer.h"
#include "module/phone_message/session.h"
#include "module/phone_message/transaction.h"
#include "tests/rig/certificates.h"
#include "tests/rig/rig.h"

namespace zorbel::testing_layer {

// Base64 decoded by the crypto library, not by the host: an independent reading.
inline std::string base64_decoded(const std::string& text) {
  std::string bytes(text.size(), '\0');
  const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                   reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  if (size < 0) return "";
  bytes.resize(static_cast<size_t>(size) - std::count(text.begin(), text.end(), '='));
  return bytes;
}

// A message as a phone receives it.
struct caught_message {
  std::string to;
  std::map<std::string, std::string> headers;
  std::string body;
};

// Catches the messages that the dialplan sends to "testphone:".
class catcher {
 public:
  // Only one at a time.
  catcher() {
    self = this;
    hlv_msg_tech_register(&tech_);
  }
  ~catcher() {
    hlv_msg_tech_unregister(&tech_);
    self = nullptr;
  }

  std::vector<caught_message> messages() const {
    const std::scoped_lock lock(lock_);
    return caught_;
  }

  // Has the module's routing of `context` reach this technology, at "testphone:TAG|URI".
  static void divert(const std::string& context, const std::string& tag) {
    const std::string send = "testphone:" + tag + "|${TMP_RESPONSE_URI},proxy";
    hlv_add_extension(context.c_str(), 1, "zorbel_phone_module", 6, nullptr, "MessageSend",
                      send.c_str(), "zorbel_phone_module");
  }

 private:
  static int send(hlv_msg* msg, const char* to, const char*) {
    static constexpr const char* names[] = {"X-Zorbel-AppServer-ResponseType",
                                            "X-Zorbel-AppServer-Session",
                                            "X-Zorbel-AppServer-Password",
                                            "X-Zorbel-AppServer-Token-Auth-Requirements",
                                            "X-Zorbel-AppServer-Userlist-Auth-Requirements",
                                            "X-Zorbel-AppServer-Error-ID",
                                            "X-Zorbel-AppServer-ID",
                                            "X-Zorbel-AppServer-Message-Salt"};
    caught_message message{.to = to, .body = or_empty(hlv_msg_get_body(msg)).data()};
    for (const char* name : names) {
      if (const char* value = hlv_msg_get_var(msg, name)) message.headers[name] = value;
    }
    const std::scoped_lock lock(self->lock_);
    self->caught_.push_back(std::move(message));
    return 0;
  }

  static inline catcher* self = nullptr;
  const hlv_msg_tech tech_{.name = "testphone", .send = send};
  mutable std::mutex lock_;
  std::vector<caught_message> caught_;
};

// A session of a phone of the authority at 10.0.0.5.
inline ref<phone_msg_session> new_session(const std::string& mac = "00:11:22:33:44:55",
                                          const std::string& pem = rig::shared_phone().pem(),
                                          const char* user_agent = "Zorbel T42 1.0") {
  return phone_msg_session_alloc({.mac = mac,
                                  .contact = "sip:phone@10.0.0.5:5060",
                                  .response_uri = "pjsip:10.0.0.5:5060",
                                  .client_cert = pem,
                                  .user_agent = user_agent});
}

// The host and the message layer, with trust and server certificates in the variable-data
// directory unless a test's settings say otherwise.
class message_layer : public testing::Test {
 protected:
  explicit message_layer(const std::string& general =
                             "trust_certificate = trust.pem\n"
                             "server_certificate = server.pem\n")
      : host_({{"res_zorbel_phone.conf", "[general]\n" + general}}) {
    host_.folder().write("var/trust.pem", rig::shared_authority().pem());
    host_.folder().write("var/server.pem", server_pem);
  }

  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(load_phone_config(), 0);
    ASSERT_EQ(phone_auth_init(), 0);
    ASSERT_EQ(phone_msg_load(), 0);
    loaded_ = true;
  }

  void TearDown() override {
    if (loaded_) unload();
    phone_auth_unload();
    phone_config_unload();
  }

  // A restart of the message layer, as the module's reload would not do.
  void unload() {
    phone_msg_unload();
    loaded_ = false;
  }
  void load() {
    ASSERT_EQ(phone_msg_load(), 0);
    loaded_ = true;
  }

  static constexpr char server_pem[] =
      "-----BEGIN CERTIFICATE-----\nTUlJQnNlcnZlcg==\n-----END CERTIFICATE-----\n";

  rig::held_clock clock_;
  rig::host host_;
  bool loaded_ = false;
};

}  // namespace zorbel::testing_layer
