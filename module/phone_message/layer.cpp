#include "module/phone_message/layer.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <mutex>
#include <optional>

#include "halvoran/options.h"
#include "module/common.h"
#include "module/phone_config.h"
#include "module/phone_crypto.h"
#include "module/phone_message/handshake.h"
#include "module/phone_message/session.h"
#include "module/phone_message/store.h"
#include "module/phone_message/transaction.h"
#include "module/phone_network_handler2.h"
#include "module/phone_request/listing.h"
#include "support/file.h"

namespace zorbel {
namespace {

constexpr size_t passphrase_size = 40;
// Beside, not inside, the folder of files that phones may fetch.
constexpr char passphrase_folder[] = "zorbel_phones_private";
constexpr char passphrase_file[] = "session_store_passphrase";

// The pass phrase in force, kept for the keys derived from it.
std::mutex passphrase_lock;
std::string kept_passphrase;

void keep_passphrase(std::string passphrase) {
  const std::scoped_lock lock(passphrase_lock);
  kept_passphrase = std::move(passphrase);
}

// 40 printable characters, each drawn without bias from the cryptographic source.
std::optional<std::string> new_passphrase() {
  constexpr unsigned char first = '!';
  constexpr unsigned span = '~' - '!' + 1;
  std::string passphrase;
  while (passphrase.size() < passphrase_size) {
    unsigned char drawn[64];
    if (RAND_bytes(drawn, sizeof drawn) != 1) return std::nullopt;
    for (const unsigned char byte : drawn) {
      if (byte >= 256 / span * span || passphrase.size() == passphrase_size) continue;
      passphrase += static_cast<char>(first + byte % span);
    }
  }
  return passphrase;
}

// The setting, or the pass phrase made once and kept in the variable-data directory. Absent when
// neither can be had, which is logged.
std::optional<std::string> store_passphrase(const phone_settings& settings) {
  if (!settings.session_store_passphrase.empty()) return settings.session_store_passphrase;
  const std::string folder = format("%s/%s", hlv_var_directory(), passphrase_folder);
  const std::string path = format("%s/%s", folder.c_str(), passphrase_file);
  // A pass phrase that exists but cannot be read is never replaced: that would lose every stored
  // session for good.
  struct stat kept_status {};
  if (stat(path.c_str(), &kept_status) == 0) {
    const std::optional<std::string> kept = read_file(path);
    const std::string_view text = kept ? trim(*kept) : std::string_view();
    if (text.empty()) {
      KVEX_LOG("Unable to read the session store pass phrase in '%s'\n", path.c_str());
      return std::nullopt;
    }
    return std::string(text);
  }
  mkdir(folder.c_str(), 0700);
  const std::optional<std::string> made = new_passphrase();
  if (!made || !replace_file(path, *made, 0600)) {
    KVEX_LOG("Unable to keep a session store pass phrase in '%s'\n", path.c_str());
    return std::nullopt;
  }
  return made;
}

// The PEM text of a certificate setting; empty, and said once, when unset or unreadable.
std::string certificate_of(const char* setting, const std::string& path) {
  if (path.empty()) {
    KVEX_LOG("%s is not set: no phone can handshake\n", setting);
    return "";
  }
  std::optional<std::string> pem = read_file(path);
  if (!pem || pem->empty()) {
    KVEX_LOG("%s '%s' cannot be read: no phone can handshake\n", setting, path.c_str());
    return "";
  }
  return std::move(*pem);
}

void forget_certificates() {
  phone_message_set_cert("");
  phone_handshake_set_server_certificate("");
}

}  // namespace

std::string phone_msg_derive_key(std::string_view purpose) {
  const std::scoped_lock lock(passphrase_lock);
  if (kept_passphrase.empty()) return "";
  const std::array<uint8_t, 32> key = hmac_sha256(kept_passphrase, purpose);
  return std::string(key.begin(), key.end());
}

int phone_msg_load() {
  const auto settings = phone_config_get();
  const std::optional<std::string> passphrase = store_passphrase(*settings);
  if (!passphrase) return -1;
  phone_session_store_set_passphrase(*passphrase);
  keep_passphrase(*passphrase);
  phone_msg_transactions_create();
  if (!phone_msg_sessions_create()) {
    phone_msg_transactions_release();
    return -1;
  }
  phone_msg_set_global_auth_flags(settings->auth_flags);
  phone_msg_listing_register_cli();
  phone_message_set_cert(certificate_of("trust_certificate", settings->trust_certificate));
  phone_handshake_set_server_certificate(
      certificate_of("server_certificate", settings->server_certificate));
  phone_session_db_restore();
  if (phone_network_handler2_init() == 0) return 0;
  phone_msg_listing_unregister_cli();
  phone_msg_transactions_release();
  phone_msg_sessions_release();
  forget_certificates();
  keep_passphrase("");
  return -1;
}

void phone_msg_unload() {
  phone_msg_listing_unregister_cli();
  phone_network_handler2_destroy();
  phone_msg_transactions_release();
  phone_msg_sessions_release();
  forget_certificates();
  keep_passphrase("");
}

int phone_msg_reload() {
  phone_msg_set_global_auth_flags(phone_config_get()->auth_flags);
  return 0;
}

}  // namespace zorbel
