// What the tests of tokens, pushes and the configuration requests share: the whole module loaded
// on an office of two phones, sessions with a known pass at addresses of their own, and requests
// as a phone sends them, their secrets encrypted.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "halvoran/db.h"
#include "tests/module/message_path.h"
#include "users/phone_users/user.h"

namespace zorbel::provisioning {

using namespace path;

constexpr char alice_mac[] = "001565000001";
constexpr char bob_mac[] = "001565000002";

// alice has a PIN, a group pin and a line with an extension; bob only a PIN.
constexpr char two_phones[] =
    "[alice]\ntype = phone\nfull_name = Alice Archer\nmac = 00:15:65:00:00:01\npin = 1111\n"
    "group_pin = Sales\nline = alice_line\n"
    "[alice_line]\ntype = line\nexten = 201\nsecret = alice-secret\n"
    "[bob]\ntype = phone\nmac = 001565000002\npin = 2222\nline = bob_line\n"
    "[bob_line]\ntype = line\nexten = 202\n";

class provisioning_test : public module_test {
 protected:
  // `general` adds to the section general; `phones` follows it.
  explicit provisioning_test(std::string general = "", std::string phones = two_phones)
      : general_(std::move(general)), phones_(std::move(phones)) {}

  std::string more_settings() const override { return general_ + phones_; }

  // The module stops and starts again on the same files and database.
  void restart() {
    unload_module();
    ASSERT_EQ(load_module(), 0);
    capture(phone_context);
  }

  static ref<phone_user> user(std::string_view name) { return phone_users_container().find(name); }
  // The same for a phone that the test's configuration has: its absence fails the test.
  static ref<phone_user> known_user(std::string_view name) {
    ref<phone_user> found = user(name);
    if (!found) throw std::runtime_error("no phone user " + std::string(name));
    return found;
  }

  static bool configured(const ref<phone_msg_session>& session) {
    const object_lock lock(*session);
    return session->configured;
  }

  static std::string record_of(const std::string& name) {
    const handle<hlv_db_entry, hlv_db_freetree> tree(hlv_db_gettree("ZorbelPhoneUsers"));
    for (const hlv_db_entry* entry = tree.get(); entry; entry = entry->next) {
      if (std::string_view(entry->key).ends_with("/" + name)) return entry->data;
    }
    return "<none>";
  }

  // Sends a request of `type` on the session with its MAC, with `secrets` (header, plain value)
  // encrypted as a phone encrypts them, and returns the decrypted body, the error and the token
  // of its answer.
  struct reply {
    std::string body;
    int error = 0;
    std::string token;
  };
  reply ask(const ref<phone_msg_session>& session, const std::string& type, const headers& plain,
            const headers& secrets = {}) {
    const std::string id = "r" + std::to_string(++next_id_);
    const std::string salt = "0011223344556677";
    headers fields = routed({{header::request_type, type},
                             {header::session, session->id},
                             {header::id, id},
                             {header::salt, salt},
                             {header::finished, "1"},
                             {header::sequence, "0"}});
    if (!session->mac.empty()) fields.emplace_back(header::mac, session->mac);
    fields.insert(fields.end(), plain.begin(), plain.end());
    for (const auto& [name, value] : secrets) fields.emplace_back(name, phone_encrypt(salt, value));
    deliver(fields, "");
    const auto chunks = answer_to(id);
    outbox::clear();
    reply result;
    if (chunks.empty()) return result;
    std::string text = phone_decrypt(chunks).value_or("<undecryptable>");
    if (const auto error = var(chunks[0], header::error_id)) result.error = std::stoi(*error);
    if (const auto token = var(chunks[0], header::config_token)) {
      result.token = phone_cipher(false, pass, var(chunks[0], header::salt).value_or(""),
                                  support::base64_decode(*token).value_or(""))
                         .value_or("<undecryptable>");
    }
    result.body = std::move(text);
    return result;
  }

  std::string general_;
  std::string phones_;
  int next_id_ = 0;
};

}  // namespace zorbel::provisioning
