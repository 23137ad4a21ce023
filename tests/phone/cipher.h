// The simulated phone's cipher: salts, the session cipher, base64 and the RSA step of the
// handshake, written from the wire format alone so that a fault in the module's own cipher cannot
// hide behind the same fault here. Every function may be called from any thread.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace phone {

using bytes = std::string;

// 8 bytes from the system's random source. Throws when it has none to give.
bytes random_salt();
// Two upper-case hexadecimal digits a byte, in byte order.
std::string hex(std::string_view data);
// The bytes of a text of hexadecimal digits of either case; none for anything else.
std::optional<bytes> unhex(std::string_view text);

// AES-128-CBC with standard padding, key and IV from EVP_BytesToKey over SHA-1 with one
// iteration of `pass` and the 8-byte `salt`, as a phone and the server both derive them.
bytes encrypt(std::string_view plain, std::string_view pass, std::string_view salt);
// None when the padding or the length is wrong.
std::optional<bytes> decrypt(std::string_view cipher, std::string_view pass, std::string_view salt);

// Standard base64 with padding, on one line.
std::string base64(std::string_view data);
// None for a text that is not base64 (line breaks and blanks are not accepted).
std::optional<bytes> unbase64(std::string_view text);

struct key_deleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using private_key = std::unique_ptr<EVP_PKEY, key_deleter>;

// An RSA key of `bits` bits.
private_key make_rsa_key(int bits);
// The plaintext of an RSA block with PKCS#1 v1.5 padding; none when it does not open.
std::optional<bytes> rsa_decrypt(EVP_PKEY& key, std::string_view block);

}  // namespace phone
