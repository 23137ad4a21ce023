// The cipher of the phone protocol: AES-128-CBC with key and IV derived from a shared pass and the
// 8-byte salt of each message (SHA-1, one iteration), and the text forms of salts. A context is
// used by one thread at a time: a session's under the session's lock, the store's under its own.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "module/common.h"

namespace zorbel {

struct phone_crypto_ctx {
  handle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> cipher_ctx;
  // The bytes from which keys are derived: a session's 40 random bytes, or the store's pass
  // phrase. Empty means no pass, and encryption is refused.
  std::string common_pass;
  std::array<uint8_t, 8> salt{};
  std::array<uint8_t, 64> key{};
  std::array<uint8_t, 16> iv{};
};

// Draws a fresh salt from a cryptographic source. False when it cannot, which is logged.
bool generate_salt(phone_crypto_ctx& context);

// The salt as 16 upper-case hexadecimal digits.
std::string salt_text(const phone_crypto_ctx& context);

// Starts one cipher run with the context's salt. False when it cannot, which is logged.
bool init_encryption(phone_crypto_ctx& context);
// The cipher bytes for the next piece of plaintext, or for the end of the run. Absent on failure.
std::optional<std::string> encrypt_data(std::string_view plain, phone_crypto_ctx& context);
std::optional<std::string> encrypt_final(phone_crypto_ctx& context);
// The same, appending to `out`, so that a sender reuses one buffer for every chunk. False on
// failure, with `out` as it was.
bool encrypt_append(std::string_view plain, std::string& out, phone_crypto_ctx& context);
bool encrypt_final_append(std::string& out, phone_crypto_ctx& context);

// A whole run over `plain`, base64-coded; absent on failure.
std::optional<std::string> encrypt_field(std::string_view plain, phone_crypto_ctx& context);

// Decrypts the base64 `field` with the salt given as hexadecimal text (either case). The
// ciphertext is cut to `capacity - 1` bytes, so the result is shorter than `capacity`. Absent on
// any failure, which is logged.
std::optional<std::string> decrypt_msg_field(std::string_view salt, std::string_view field,
                                             size_t capacity, phone_crypto_ctx& context);

// Reads hexadecimal digits into `out`, high nibble first; the bytes not reached become 0. False for
// a text longer than twice `out` or a character that is no digit (logged); the bytes parsed before
// that character stay.
bool set_hex(std::string_view text, std::span<uint8_t> out);

// Logs the crypto library's queued errors through `format`, which has one "%s".
void log_ssl(const char* format);

// HMAC-SHA-256 of `data` under `key`. Throws std::bad_alloc when the library cannot run it.
std::array<uint8_t, 32> hmac_sha256(std::string_view key, std::string_view data);

// Serialises the RSA step of handshakes. Taken with no other lock held.
std::unique_lock<std::mutex> ssl_lock();

}  // namespace zorbel
