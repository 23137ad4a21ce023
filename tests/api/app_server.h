// What the tests of the app-server API share: the whole module loaded on an office of two phones,
// and requests sent on a session as a phone sends them, its body encrypted.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "module/phone_message/protocol.h"
#include "tests/module/provisioning.h"

namespace zorbel::app_server {

using namespace provisioning;

inline constexpr char prefix[] = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n\r\n";

// alice authenticates by her PIN or by her line and its secret.
inline const std::string alice_pin = "X-Zorbel-AppServer-Digest-Auth=alice:1111\r\n";

// carol has no PIN.
inline const std::string office =
    std::string(two_phones) + "[carol]\ntype = phone\nmac = 001565000003\n";

class app_server_test : public provisioning_test {
 protected:
  app_server_test() : provisioning_test("", office) {}

  void SetUp() override {
    provisioning_test::SetUp();
    alice_ = make_session(alice_mac, phone_uri);
    ASSERT_TRUE(alice_);
  }

  // Sends an app-server request without waiting for its answer. Its key among queued requests.
  std::string send(const ref<phone_msg_session>& session, const std::string& id,
                   const std::string& body) {
    const std::string salt = "8899aabbccddeeff";
    deliver(routed({{header::request_type, "HalvoranRequest"},
                    {header::session, session->id},
                    {header::id, id},
                    {header::mac, session->mac},
                    {header::salt, salt},
                    {header::finished, "1"},
                    {header::sequence, "0"}}),
            phone_encrypt(salt, body));
    return phone_msg_transaction_key(id, session->mac);
  }

  // The answer's body as the phone reads it; "<none>" when no answer came.
  static std::string answer(const std::string& id) {
    const auto chunks = answer_to(id);
    outbox::clear();
    if (chunks.empty()) return "<none>";
    return phone_decrypt(chunks).value_or("<undecryptable>");
  }

  std::string call(const std::string& body) {
    const std::string id = "a" + std::to_string(++next_id_);
    send(alice_, id, body);
    return answer(id);
  }

  ref<phone_msg_session> alice_;
};

// The JSON request of `method` with these parameters.
inline std::string json_request(const std::string& method, const std::string& parameters) {
  return "{\"request\":{\"method\":\"" + method + "\",\"parameters\":" + parameters + "}}";
}

inline std::string json_error(const std::string& method, int code, const std::string& message) {
  return "{\"response\":{\"method\":\"" + method +
         "\",\"errors\":{\"error\":{\"code\":" + std::to_string(code) + ",\"message\":\"" +
         message + "\"}}}}";
}

inline std::string xml_error(const std::string& method, int code, const std::string& message) {
  return "<response method=\"" + method + "\">\r\n<errors>\r\n<error code=\"" +
         std::to_string(code) + "\" message=\"" + message + "\" />\r\n</errors>\r\n</response>\r\n";
}

}  // namespace zorbel::app_server
