// Configuration tokens as phones present them: an input is the salt of the Config-Token header on
// its first line and the header's value after it, decrypted with the session's pass as the reader
// does; the value itself is also taken as a plain token. "$TOKEN" stands for the token issued to
// alice. Only that token, with either separator, may open a phone.
#include <cstddef>
#include <cstdint>

#include "module/phone_crypto.h"
#include "tests/fuzz/office.h"
#include "users/phone_users/token.h"
#include "users/phone_users/user.h"

namespace {

using namespace zorbel;
using namespace zorbel::fuzz;

struct issued {
  ref<phone_msg_session> session;
  std::string token;
};

issued issue() {
  issued made{alice_session(), ""};
  const ref<phone_user> alice = phone_users_container().find("alice");
  if (!made.session || !alice) __builtin_trap();
  made.token = phone_user_config_token_build(*alice, alice_mac, made.session->id, phone_uri);
  if (made.token.empty()) __builtin_trap();
  return made;
}

void present(const issued& alice, const std::string& token) {
  const ref<phone_user> opened =
      phone_user_find_by_token(token, alice_mac, alice.session->id, phone_uri);
  if (!opened) return;
  if (token != alice.token && token != replaced(alice.token, "/", "-")) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  office::get(part::module);
  static const issued alice = issue();
  static phone_crypto_ctx crypto = [] {
    phone_crypto_ctx made;
    made.common_pass = pass;
    return made;
  }();
  const std::string input = replaced(std::string(text_of(data, size)), "$TOKEN", alice.token);
  const size_t line = input.find('\n');
  present(alice, input);
  if (line == input.npos) return 0;
  const std::string_view salt = std::string_view(input).substr(0, line);
  const std::string_view field = std::string_view(input).substr(line + 1);
  present(alice, std::string(field));
  if (const auto plain = decrypt_msg_field(salt, field, 128, crypto)) present(alice, *plain);
  return 0;
}
