/*
 * Encrypts and decrypts messages and single fields for the phone protocol, one cipher run at a
 * time. A run goes through start_run, the update steps and one finish, and its state lives in the
 * caller's phone_crypto_ctx, which is reused from run to run. The encrypting functions expect
 * common_pass and salt to be set beforehand; decryption takes the salt from its caller and
 * overwrites the context's. Errors of the crypto library are reported through log_ssl. The HMAC
 * function and the handshake lock share nothing with the contexts.
 */
#include "module/phone_crypto.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "support/base64.h"

namespace zorbel {
namespace {

std::mutex ssl_mutex;

// Key and IV from pass and salt, then the start of one run in either direction.
bool start_run(phone_crypto_ctx& context, bool encrypt) {
  const EVP_CIPHER* const cipher = EVP_aes_128_cbc();
  if (!cipher) {
    log_ssl("Failed to get cipher: %s\n");
    return false;
  }
  if (!context.cipher_ctx) {
    context.cipher_ctx.reset(EVP_CIPHER_CTX_new());
    if (!context.cipher_ctx) throw std::bad_alloc();
  } else {
    EVP_CIPHER_CTX_reset(context.cipher_ctx.get());
  }
  const auto* const pass = reinterpret_cast<const unsigned char*>(context.common_pass.data());
  // Pass and salt alone determine key and IV, so both ends arrive at the same ones without sending
  // them. The library reads exactly 8 salt bytes, the size of the array.
  if (EVP_BytesToKey(cipher, EVP_sha1(), context.salt.data(), pass,
                     static_cast<int>(context.common_pass.size()), 1, context.key.data(),
                     context.iv.data()) == 0) {
    log_ssl("Failed to derive key: %s\n");
    return false;
  }
  if (EVP_CipherInit_ex(context.cipher_ctx.get(), cipher, nullptr, context.key.data(),
                        context.iv.data(), encrypt ? 1 : 0) == 0) {
    log_ssl(encrypt ? "Failed to initialize encryption: %s\n"
                    : "Failed to initialize decryption: %s\n");
    return false;
  }
  return true;
}

// Resets the context after a finished run, so that no key material stays in the library's state.
void end_run(phone_crypto_ctx& context, const char* failure) {
  if (EVP_CIPHER_CTX_reset(context.cipher_ctx.get()) == 0) log_ssl(failure);
}

// One update step, appending what it writes to `out`.
bool update(std::string_view input, std::string& out, phone_crypto_ctx& context, bool encrypt) {
  if (!context.cipher_ctx) return false;
  const size_t start = out.size();
  // The cipher holds back an incomplete block and writes it later, so one step can write more than
  // its own input. For a first piece of 20 plaintext bytes it writes 16 and keeps 4 in the
  // context.
  out.resize(start + input.size() + EVP_MAX_BLOCK_LENGTH);
  int written = 0;
  auto* const into = reinterpret_cast<unsigned char*>(out.data() + start);
  const auto* const from = reinterpret_cast<const unsigned char*>(input.data());
  const int ok = encrypt ? EVP_EncryptUpdate(context.cipher_ctx.get(), into, &written, from,
                                             static_cast<int>(input.size()))
                         : EVP_DecryptUpdate(context.cipher_ctx.get(), into, &written, from,
                                             static_cast<int>(input.size()));
  if (ok == 0) {
    out.resize(start);
    log_ssl(encrypt ? "EncryptUpdate returned failure: %s\n" : "DecryptUpdate failed: %s\n");
    return false;
  }
  out.resize(start + static_cast<size_t>(written));
  return true;
}

// The final step, which adds or checks the padding.
bool finish(std::string& out, phone_crypto_ctx& context, bool encrypt) {
  if (!context.cipher_ctx) return false;
  const size_t start = out.size();
  // Encryption pads to a whole block: after 20 bytes, the 4 kept ones and 12 of padding make the
  // second block, 32 in all, and after 16 bytes a full block of padding follows. On decryption a
  // wrong pass or a cut ciphertext usually shows here, as padding that does not check.
  out.resize(start + EVP_MAX_BLOCK_LENGTH);
  int written = 0;
  auto* const into = reinterpret_cast<unsigned char*>(out.data() + start);
  const int ok = encrypt ? EVP_EncryptFinal_ex(context.cipher_ctx.get(), into, &written)
                         : EVP_DecryptFinal_ex(context.cipher_ctx.get(), into, &written);
  if (ok == 0) {
    out.resize(start);
    log_ssl(encrypt ? "EncryptFinal returned failure: %s\n" : "DecryptFinal failed: %s\n");
    return false;
  }
  out.resize(start + static_cast<size_t>(written));
  end_run(context, encrypt ? "Cipher Ctx cleanup failed: %s\n" : "Cipher Ctx Cleanup failed: %s\n");
  return true;
}

}  // namespace

bool generate_salt(phone_crypto_ctx& context) {
  if (RAND_bytes(context.salt.data(), static_cast<int>(context.salt.size())) == 1) return true;
  log_ssl("RAND_bytes returned failure: %s\n");
  return false;
}

std::string salt_text(const phone_crypto_ctx& context) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(context.salt.size() * 2);
  for (const uint8_t byte : context.salt) {
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
  }
  return text;
}

bool init_encryption(phone_crypto_ctx& context) {
  if (context.common_pass.empty()) {
    KVEX_LOG("Unable to initialize encryption without common pass\n");
    return false;
  }
  return start_run(context, true);
}

bool encrypt_append(std::string_view plain, std::string& out, phone_crypto_ctx& context) {
  if (context.common_pass.empty()) {
    KVEX_LOG("Unable to encrypt without pass and salt\n");
    return false;
  }
  return update(plain, out, context, true);
}

bool encrypt_final_append(std::string& out, phone_crypto_ctx& context) {
  if (context.common_pass.empty()) {
    KVEX_LOG("Unable to encrypt without pass and salt\n");
    return false;
  }
  return finish(out, context, true);
}

std::optional<std::string> encrypt_data(std::string_view plain, phone_crypto_ctx& context) {
  std::string out;
  // A piece shorter than a block can succeed with an empty string, so callers must test for
  // presence and not for length.
  if (!encrypt_append(plain, out, context)) return std::nullopt;
  return out;
}

std::optional<std::string> encrypt_final(phone_crypto_ctx& context) {
  std::string out;
  if (!encrypt_final_append(out, context)) return std::nullopt;
  return out;
}

std::optional<std::string> encrypt_field(std::string_view plain, phone_crypto_ctx& context) {
  // This starts a run of its own, so it must not be called between the pieces of another run on
  // the same context: the restart would discard that one's state.
  if (!init_encryption(context)) {
    KVEX_LOG("Call to init_encryption failed\n");
    return std::nullopt;
  }
  std::string cipher;
  if (!encrypt_append(plain, cipher, context)) {
    KVEX_LOG("Call to encrypt_data returned failure\n");
    return std::nullopt;
  }
  if (!encrypt_final_append(cipher, context)) {
    KVEX_LOG("Call to encrypt_final returned failure\n");
    return std::nullopt;
  }
  return base64_encode(cipher);
}

std::optional<std::string> decrypt_msg_field(std::string_view salt, std::string_view field,
                                             size_t capacity, phone_crypto_ctx& context) {
  std::optional<std::string> plain = decrypt_msg_bytes(salt, field, capacity, context);
  // The phone sends text: what follows a NUL byte is not part of it.
  if (plain) {
    if (const size_t end = plain->find('\0'); end != std::string::npos) plain->resize(end);
  }
  return plain;
}

std::optional<std::string> decrypt_msg_bytes(std::string_view salt, std::string_view field,
                                             size_t capacity, phone_crypto_ctx& context) {
  if (field.empty()) {
    KVEX_LOG("Unable to decrypt null field\n");
    return std::nullopt;
  }
  if (salt.empty()) {
    KVEX_LOG("Unable to decrypt with no salt\n");
    return std::nullopt;
  }
  std::optional<std::string> cipher = base64_decode(std::string(field));
  if (!cipher) {
    KVEX_LOG("Unable to decrypt a field that is not base64\n");
    return std::nullopt;
  }
  // Decryption yields no more bytes than it reads, so what is left fits the caller's room.
  if (capacity == 0) return std::nullopt;
  // Capacity 0 has already returned, since 0 - 1 would wrap to a huge size. With capacity 128, a
  // ciphertext of 112 bytes passes whole, but one of 128 is cut to 127, no longer whole blocks,
  // and finish refuses it.
  if (cipher->size() > capacity - 1) cipher->resize(capacity - 1);
  // The salt must be in the context before start_run derives from it, and it stays there
  // afterwards in place of the previous one.
  if (!set_hex(salt, context.salt) || !start_run(context, false)) return std::nullopt;
  std::string plain;
  if (!update(*cipher, plain, context, false) || !finish(plain, context, false)) {
    return std::nullopt;
  }
  return plain;
}

bool set_hex(std::string_view text, std::span<uint8_t> out) {
  if (text.size() > out.size() * 2) {
    KVEX_LOG("hex string is too long\n");
    return false;
  }
  // Clears what a short text does not reach: "ABC" into 8 bytes gives 0xab, 0xc0 and six zeros. A
  // text that is too long has returned above with the output unchanged.
  std::fill(out.begin(), out.end(), uint8_t{0});
  for (size_t position = 0; position < text.size(); ++position) {
    const int value = hex_digit(text[position]);
    if (value < 0) {
      KVEX_LOG("Invalid character in hex string '%c'\n", text[position]);
      return false;
    }
    if (position % 2 == 0) {
      out[position / 2] = static_cast<uint8_t>(value << 4);
    } else {
      out[position / 2] |= static_cast<uint8_t>(value);
    }
  }
  return true;
}

void log_ssl(const char* format) {
  const handle<BIO, BIO_free> errors(BIO_new(BIO_s_mem()));
  if (!errors) throw std::bad_alloc();
  // Printing also empties this thread's error queue in the library, so the next report does not
  // repeat these errors.
  ERR_print_errors(errors.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(errors.get(), &data);
  // The bytes belong to the BIO and have no terminating NUL, so they are copied by length before
  // the log call reads them as a C string.
  const std::string text(data ? data : "", size > 0 ? static_cast<size_t>(size) : 0);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Callers pass literal formats with one "%s", as the header asks.
  KVEX_LOG(format, text.c_str());
#pragma GCC diagnostic pop
}

std::array<uint8_t, 32> hmac_sha256(std::string_view key, std::string_view data) {
  std::array<uint8_t, 32> digest{};
  size_t length = 0;
  // A null result means that the library failed. The length is checked as well, so that a partly
  // filled digest is not returned.
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                 reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(),
                 digest.size(), &length) ||
      length != digest.size()) {
    throw std::bad_alloc();
  }
  return digest;
}

// The lock lasts as long as the caller keeps the returned object; dropping the result would unlock
// at once.
std::unique_lock<std::mutex> ssl_lock() { return std::unique_lock(ssl_mutex); }

}  // namespace zorbel
