/*
 * Wraps OpenSSL's EVP calls in functions over byte strings. encrypt and decrypt share crypt, which
 * derives key and IV anew from pass and salt on each call, so no cipher state lasts between calls.
 * Failure is told in two ways: random_salt, encrypt and make_rsa_key throw, while unhex, decrypt,
 * unbase64 and rsa_decrypt return nullopt, so that a caller can test for input that does not open.
 */
#include "tests/phone/cipher.h"

#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cctype>
#include <stdexcept>

namespace phone {
namespace {

struct cipher_deleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct pkey_context_deleter {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

const unsigned char* data_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Runs one whole cipher pass; none when a step fails.
std::optional<bytes> crypt(std::string_view input, std::string_view pass, std::string_view salt,
                           bool encrypting) {
  // EVP_BytesToKey gets the salt as a bare pointer and reads eight bytes from it, so a shorter one
  // must stop here.
  if (salt.size() != 8) return std::nullopt;
  const EVP_CIPHER* const cipher = EVP_aes_128_cbc();
  unsigned char key[EVP_MAX_KEY_LENGTH];
  unsigned char iv[EVP_MAX_IV_LENGTH];
  // Key and IV take 32 bytes, and SHA-1 yields 20 a round. The first digest gives the 16-byte key
  // and 4 bytes of the IV, the second the other 12.
  if (EVP_BytesToKey(cipher, EVP_sha1(), data_of(salt), data_of(pass),
                     static_cast<int>(pass.size()), 1, key, iv) == 0) {
    return std::nullopt;
  }
  const std::unique_ptr<EVP_CIPHER_CTX, cipher_deleter> context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_CipherInit_ex(context.get(), cipher, nullptr, key, iv, encrypting ? 1 : 0) != 1) {
    return std::nullopt;
  }
  // Padding adds 1 to 16 bytes, so one spare block is enough: 13 bytes become 16, and 16 become
  // 32.
  bytes output(input.size() + EVP_MAX_BLOCK_LENGTH, '\0');
  int written = 0;
  int finished = 0;
  auto* const out = reinterpret_cast<unsigned char*>(output.data());
  // The final step writes behind what the update wrote. When decrypting, it is also where a
  // partial block or bad padding is found.
  if (EVP_CipherUpdate(context.get(), out, &written, data_of(input),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), out + written, &finished) != 1) {
    return std::nullopt;
  }
  output.resize(written + finished);
  return output;
}

}  // namespace

bytes random_salt() {
  bytes salt(8, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), 8) != 1) {
    throw std::runtime_error("no random bytes for a salt");
  }
  return salt;
}

std::string hex(std::string_view data) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  // The unsigned type matters: a byte such as 0x9c would be negative as a signed char and index
  // before the table.
  for (const unsigned char each : data) {
    text += digits[each >> 4];
    text += digits[each & 0xf];
  }
  return text;
}

std::optional<bytes> unhex(std::string_view text) {
  // Two digits make a byte, and this check also keeps text[at + 1] in range below. An empty text
  // passes and gives empty bytes.
  if (text.size() % 2 != 0) return std::nullopt;
  const auto nibble = [](char digit) -> int {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
  };
  bytes data;
  for (size_t at = 0; at < text.size(); at += 2) {
    const int high = nibble(text[at]);
    const int low = nibble(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    data += static_cast<char>(high << 4 | low);
  }
  return data;
}

bytes encrypt(std::string_view plain, std::string_view pass, std::string_view salt) {
  auto cipher = crypt(plain, pass, salt, true);
  if (!cipher) throw std::runtime_error("encryption failed");
  return *cipher;
}

std::optional<bytes> decrypt(std::string_view cipher, std::string_view pass,
                             std::string_view salt) {
  return crypt(cipher, pass, salt, false);
}

std::string base64(std::string_view data) {
  // Four characters for each three bytes begun, and one for the terminator that EVP_EncodeBlock
  // writes. Four bytes need 4 * 2 + 1 = 9; the returned length, 8, then drops the terminator.
  std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data_of(data),
                                     static_cast<int>(data.size()));
  text.resize(length);
  return text;
}

std::optional<bytes> unbase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock itself skips some white space at the ends of its input, so the alphabet is
  // checked before it runs.
  for (const char each : text) {
    if (!std::isalnum(static_cast<unsigned char>(each)) && each != '+' && each != '/' &&
        each != '=') {
      return std::nullopt;
    }
  }
  bytes data(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(data.data()), data_of(text),
                                     static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  // The block decoder counts padding as zero bytes.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // "Zg==" decodes to three bytes, of which two stand for padding, so one is left.
  data.resize(length - padding);
  return data;
}

private_key make_rsa_key(int bits) {
  private_key key(EVP_RSA_gen(static_cast<unsigned>(bits)));
  if (!key) throw std::runtime_error("no RSA key");
  return key;
}

std::optional<bytes> rsa_decrypt(EVP_PKEY& key, std::string_view block) {
  const std::unique_ptr<EVP_PKEY_CTX, pkey_context_deleter> context(
      EVP_PKEY_CTX_new(&key, nullptr));
  if (!context || EVP_PKEY_decrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1) {
    return std::nullopt;
  }
  size_t length = 0;
  // With no output buffer this only asks for the largest possible size, 128 bytes for a 1024-bit
  // key. The second call sets length to the real size, and the buffer is cut to it.
  if (EVP_PKEY_decrypt(context.get(), nullptr, &length, data_of(block), block.size()) != 1) {
    return std::nullopt;
  }
  bytes plain(length, '\0');
  if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                       data_of(block), block.size()) != 1) {
    return std::nullopt;
  }
  plain.resize(length);
  return plain;
}

}  // namespace phone
