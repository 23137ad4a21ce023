// What the fuzz targets share: a host booted once in the target's process, the phone module's
// message layer or the whole module on a small office, and a technology that drops whatever the
// module sends to phones. libFuzzer's thread calls the targets, one input at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "halvoran/message.h"
#include "halvoran/pbx.h"
#include "module/lifecycle.h"
#include "module/phone_config.h"
#include "module/phone_message/routing.h"
#include "module/phone_message/session.h"
#include "module/phone_message/transaction.h"
#include "module/phone_network_handler2.h"
#include "tests/rig/certificates.h"
#include "tests/rig/rig.h"

namespace zorbel::fuzz {

constexpr char phone_context[] = "fuzz_phones";
constexpr char phone_uri[] = "pjsip:127.0.0.1:5070";
constexpr char phone_contact[] = "sip:phone@127.0.0.1:5070";
constexpr char alice_mac[] = "001565000001";
// The session's common pass, and the store's pass phrase, so that seeds can hold what they
// protect.
constexpr char pass[] = "0123456789012345678901234567890123456789";
constexpr char passphrase[] = "fuzzing pass phrase, not a secret of any office";

// alice has a PIN and a line with a secret; bob only a PIN.
constexpr char office_phones[] =
    "[alice]\ntype = phone\nfull_name = Alice Archer\nmac = 00:15:65:00:00:01\npin = 1111\n"
    "group_pin = Sales\nline = alice_line\n"
    "[alice_line]\ntype = line\nexten = 201\nsecret = alice-secret\n"
    "[bob]\ntype = phone\nmac = 001565000002\npin = 2222\nline = bob_line\n"
    "[bob_line]\ntype = line\nexten = 202\n";

inline std::string_view text_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Every occurrence of `from` in `text` replaced by `to`.
inline std::string replaced(std::string text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The pieces of `text` between occurrences of `separator`.
inline std::vector<std::string_view> pieces(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> found;
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
    found.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  found.push_back(text);
  return found;
}

// Drops every message that the dialplan hands to it.
inline int drop(hlv_msg*, const char*, const char*) { return 0; }
inline constexpr hlv_msg_tech sink = {.name = "fuzzsink", .send = drop};

// Has the module's messages to phones in `context` end in the sink.
inline void route_to_sink(const char* context) {
  msg_destroy_dialplan_routing(context);
  hlv_context_find_or_create(context, "fuzz");
  hlv_add_extension(context, 1, "zorbel_phone_module", 1, nullptr, "MessageSend", "fuzzsink:phone",
                    "fuzz");
}

// A session of alice's phone with the common pass `pass`.
inline ref<phone_msg_session> alice_session() {
  auto made = phone_msg_session_alloc({.mac = alice_mac,
                                       .contact = phone_contact,
                                       .response_uri = phone_uri,
                                       .client_cert = rig::shared_phone().pem(),
                                       .user_agent = "Zorbel T42 1.0"});
  if (made) {
    const object_lock lock(*made);
    made->crypto.common_pass = pass;
  }
  return made;
}

// How much of the module an office runs.
enum class part {
  none,    // The host alone.
  reader,  // The settings and the message layer's parts that a reader needs, without its thread.
  module,  // The whole module on the office's phones.
};

// The host with the module's settings: its clock held, its messages to phones dropped.
class office {
 public:
  // The office of this process, booted by the first call. It is never stopped: the process ends
  // without running the destructors of statics, on which the host's threads may still wait.
  static office& get(part running) {
    static office* made = nullptr;
    if (!made) {
      made = new office(running);
      std::atexit([] { std::_Exit(0); });
    }
    return *made;
  }

  const rig::scratch_folder& folder() const { return host_.folder(); }

 private:
  explicit office(part running) : running_(running) {
    if (!host_.booted()) __builtin_trap();
    if (running_ == part::none) return;
    hlv_msg_tech_register(&sink);
    host_.folder().write("trust.pem", rig::shared_authority().pem());
    host_.folder().write("res_zorbel_phone.conf", settings());
    if (running_ == part::module) {
      if (load_module() != 0) __builtin_trap();
    } else {
      if (load_phone_config() != 0 || !phone_msg_sessions_create()) __builtin_trap();
      phone_message_set_cert(rig::shared_authority().pem());
      phone_msg_transactions_create();
      if (phone_network_handler2_init() != 0) __builtin_trap();
    }
    route_to_sink(phone_context);
  }

  std::string settings() const {
    return std::string("[general]\npjsip_message_context = ") + phone_context +
           "\nmessage_delay = 0\nsession_store_passphrase = " + passphrase +
           "\ntrust_certificate = " + host_.folder().path() + "/trust.pem\n" + office_phones;
  }

  const part running_;
  rig::held_clock clock_;
  rig::host host_;
};

}  // namespace zorbel::fuzz
