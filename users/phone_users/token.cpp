// Configuration tokens and the credential checks that come before one is issued.
//
// A token is "name/MAC/N1/N2" (or with '-' throughout). N1 and N2 are the first two 31-bit words
// of an HMAC-SHA-256 of the name and the MAC under a key that the message layer derives from its
// store pass phrase: only this server can make them, they differ from phone to phone, and they
// stay valid across restarts and changes of the global pin. A presented token is that phone's own
// when its name and MAC are the phone's name and last MAC and its numbers are theirs.
#include "users/phone_users/token.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <optional>

#include "module/phone_crypto.h"
#include "module/phone_message/layer.h"
#include "users/phone_users/credentials.h"
#include "users/phone_users/line.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr char token_key_purpose[] = "zorbel phone configuration token";
constexpr uint32_t low_31_bits = 0x7fffffff;

using token_numbers = std::array<uint32_t, 2>;

// None while no key can be had: no token is issued that anyone could make.
std::optional<token_numbers> numbers_of(std::string_view name, std::string_view mac) {
  const std::string key = phone_msg_derive_key(token_key_purpose);
  if (key.empty()) return std::nullopt;
  std::string data(name);
  data += '\0';  // No name holds one, so name and MAC cannot trade characters.
  data += mac;
  const std::array<uint8_t, 32> digest = hmac_sha256(key, data);
  const auto word = [&](size_t at) {
    return (uint32_t{digest[at]} << 24 | uint32_t{digest[at + 1]} << 16 |
            uint32_t{digest[at + 2]} << 8 | uint32_t{digest[at + 3]}) &
           low_31_bits;
  };
  return token_numbers{word(0), word(4)};
}

// A 31-bit number in decimal without sign or leading zeros.
std::optional<uint32_t> number_of(std::string_view text) {
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(digit - '0');
  }
  if (value > low_31_bits) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// The two numbers that end a token after its name and MAC: "<sep>N1<sep>N2".
std::optional<token_numbers> numbers_in(std::string_view rest, char separator) {
  if (rest.empty() || rest[0] != separator) return std::nullopt;
  rest.remove_prefix(1);
  const size_t between = rest.find(separator);
  if (between == std::string_view::npos) return std::nullopt;
  const auto first = number_of(rest.substr(0, between));
  const auto second = number_of(rest.substr(between + 1));
  if (!first || !second) return std::nullopt;
  return token_numbers{*first, *second};
}

bool same_numbers(const token_numbers& a, const token_numbers& b) {
  return CRYPTO_memcmp(a.data(), b.data(), sizeof a) == 0;
}

// Equal texts, compared without an early exit on their content.
bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The phone of that name when its credentials, as the last pass left them, pass `check`.
template <class Check>
ref<phone_user> checked(std::string_view name, Check check) {
  if (name.empty()) return nullptr;
  ref<phone_user> user = phone_users_container().find(cut(name, max_name));
  if (!user) return nullptr;
  const std::shared_ptr<const phone_credentials> now = phone_credentials_now();
  const phone_user_credentials* const own = now->user(user->name);
  if (!own || !check(*own)) return nullptr;
  return user;
}

}  // namespace

std::optional<std::string> phone_username_for_token(std::string_view username,
                                                    std::string_view mac) {
  // A user name decides alone: the MAC is not consulted for any phone then.
  ref<phone_user> user =
      !username.empty() ? phone_user_of_primary_line(username) : phone_user_of_mac(mac);
  if (!user) user = phone_users_container().find(cut(username, max_name));
  if (!user) return std::nullopt;
  return cut(user->name, max_name);
}

ref<phone_user> phone_user_find_authenticated(std::string_view name, std::string_view pin) {
  return checked(name,
                 [&](const phone_user_credentials& own) { return same_secret(own.pin, pin); });
}

ref<phone_user> phone_user_find_authenticated_w_mac(std::string_view name, std::string_view pin,
                                                    std::string_view mac) {
  if (pin.empty() || mac.empty()) return nullptr;
  return checked(name, [&](const phone_user_credentials& own) {
    return same_secret(own.pin, pin) && iequals(own.mac, mac);
  });
}

ref<phone_user> phone_user_find_w_mac(std::string_view name, std::string_view mac) {
  if (mac.empty()) return nullptr;
  return checked(name, [&](const phone_user_credentials& own) { return iequals(own.mac, mac); });
}

ref<phone_user> phone_user_find_w_grouppin(std::string_view name, std::string_view group_pin) {
  if (group_pin.empty()) return nullptr;
  return checked(name, [&](const phone_user_credentials& own) {
    return same_secret(to_lower(own.group_pin), to_lower(group_pin));
  });
}

std::string phone_user_config_token_build(phone_user& user, std::string_view mac,
                                          const std::string& session_id, const std::string& uri) {
  const std::optional<token_numbers> numbers = numbers_of(user.name, mac);
  std::string token;
  if (numbers) {
    token = format("%s/%s/%u/%u", user.name.c_str(), std::string(mac).c_str(), (*numbers)[0],
                   (*numbers)[1]);
  }
  phone_user_set_last_info(user, uri, session_id, mac);
  // The session that now has this address is the only one there.
  phone_user_remove_stale_holders(uri, session_id);
  return token;
}

ref<phone_user> phone_user_find_by_token(std::string_view token, std::string_view mac,
                                         const std::string& session_id, const std::string& uri) {
  const size_t split = token.find_first_of(token.find('/') != std::string_view::npos ? "/" : "-");
  if (split == std::string_view::npos || split == 0) return nullptr;
  const char separator = token[split];
  ref<phone_user> user = phone_users_container().find(token.substr(0, split));
  if (!user) return nullptr;
  std::string owner;
  {
    const object_lock lock(*user);
    owner = user->name + separator + user->last_mac;
  }
  // Name and MAC are no secret; only the numbers are.
  if (!token.starts_with(owner)) return nullptr;
  const std::optional<token_numbers> presented = numbers_in(token.substr(owner.size()), separator);
  const std::optional<token_numbers> expected =
      numbers_of(user->name, std::string_view(owner).substr(user->name.size() + 1));
  if (!presented || !expected || !same_numbers(*presented, *expected)) return nullptr;
  phone_user_set_last_info(*user, uri, session_id, mac);
  return user;
}

std::string phone_user_get_primary_line_tech(phone_user& user) {
  const ref<phone_line> line = phone_user_get_primary_line(user);
  if (!line) return "";
  const object_lock lock(*line);
  return line->tech;
}

}  // namespace zorbel
