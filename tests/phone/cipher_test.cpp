// The phone's cipher against vectors of the openssl command line tool, and its certificates
// against the library's own chain verification.
#include "tests/phone/cipher.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509_vfy.h>

#include "tests/phone/certificates.h"

namespace {

constexpr char forty[] = "common-pass-of-forty-characters-0123456";

// Each made once with
//   printf '<plain>' | openssl enc -aes-128-cbc -md sha1 -S <salt> -pass pass:<pass> -a -A
struct vector {
  const char* plain;
  const char* pass;
  // Sixteen hexadecimal digits, turned into the eight raw bytes before use.
  const char* salt;
  // Base64 of the ciphertext alone, with no salt header in front.
  const char* cipher;
};
// The plaintext lengths cover the padding cases: 13 bytes fill up to one block, 16 gain a whole
// block of padding and make 32, an empty text becomes one block of padding, and 51 bytes run over
// several blocks to 64.
constexpr vector vectors[] = {
    {"Hello, phone.", forty, "0011223344556677", "L9sNYqdcZPntIN4xOSzotg=="},
    {"0123456789abcdef", "secret", "A11A8242A972E442",
     "fZbnwRFFS55p+aPsLm3h2jVMeblEu8LsyOY4y2kA6Wg="},
    {"", "secret", "FFFFFFFFFFFFFFFF", "rnIj1WEBLZL5xXJ7NGsgkd=="},
    {"The quick brown fox jumps over the lazy dog, twice.", forty, "8899AABBCCDDEEFF",
     "cP/hGoDXW08KWctkQ9R7XaX0N+n9xzr1eVRD753eYOpcWtE1/9XP4+SE94aqMhdtPojIB/A8xyLv1zBRgtSvdw=="},
};

TEST(phone_cipher, matches_the_openssl_tool_both_ways) {
  for (const vector& each : vectors) {
    // The optional is dereferenced unchecked, so a salt added to the table must be valid
    // hexadecimal; the same holds for the base64 below.
    const phone::bytes salt = *phone::unhex(each.salt);
    EXPECT_EQ(phone::base64(phone::encrypt(each.plain, each.pass, salt)), each.cipher)
        << each.plain;
    EXPECT_EQ(phone::decrypt(*phone::unbase64(each.cipher), each.pass, salt), each.plain)
        << each.plain;
  }
  // The fourth vector is used because its 64 bytes leave whole blocks after a cut. The first 48
  // decrypt to text ending in the "i" of "twice", and 0x69 is no valid padding length.
  const phone::bytes cipher = *phone::unbase64(vectors[3].cipher);
  EXPECT_EQ(phone::decrypt(cipher.substr(0, 48), forty, *phone::unhex("8899AABBCCDDEEFF")),
            std::nullopt)
      << "cut at a block boundary, the padding is gone";
  // 50 is no multiple of 16, so this one fails on its length instead.
  EXPECT_EQ(phone::decrypt(cipher.substr(0, 50), forty, *phone::unhex("8899AABBCCDDEEFF")),
            std::nullopt);
}

TEST(phone_cipher, reads_salts_and_base64_strictly) {
  EXPECT_EQ(phone::unhex("a1b2c3d4e5f60718"), phone::unhex("A11A8242A972E442"));
  EXPECT_EQ(phone::hex(*phone::unhex("a1b2c3d4e5f60718")), "A11A8242A972E442");
  // "A1B" fails on its odd length and "G1" on a digit out of range. "a1 b" has an even length, so
  // it is the blank that refuses it.
  for (const char* bad : {"A1B", "G1", "a1 b"}) EXPECT_EQ(phone::unhex(bad), std::nullopt) << bad;

  // RFC 4648, section 10.
  const std::pair<const char*, const char*> known[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : known) {
    EXPECT_EQ(phone::base64(plain), coded);
    EXPECT_EQ(phone::unbase64(coded), plain);
  }
  // The first three have lengths 3, 5 and 5 and fail the multiple-of-four check. The last has
  // eight characters, so it gets as far as the alphabet check and fails on the asterisk.
  for (const char* bad : {"Zm9", "Zm9v\n", "Zm 9v", "Zm9v*A=="}) {
    EXPECT_EQ(phone::unbase64(bad), std::nullopt) << bad;
  }
}

TEST(phone_cipher, opens_what_a_public_key_encrypted) {
  phone::private_key key = phone::make_rsa_key(1024);
  const std::string secret(40, '\x9c');
  EVP_PKEY_CTX* const context = EVP_PKEY_CTX_new(key.get(), nullptr);
  ASSERT_EQ(EVP_PKEY_encrypt_init(context), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING), 1);
  // A 1024-bit key makes blocks of 128 bytes. PKCS#1 v1.5 padding takes at least 11 of them, so
  // the 40-byte secret fits.
  std::string block(128, '\0');
  // Holds the buffer's capacity going in and the number of bytes written coming out.
  size_t length = block.size();
  ASSERT_EQ(EVP_PKEY_encrypt(context, reinterpret_cast<unsigned char*>(block.data()), &length,
                             reinterpret_cast<const unsigned char*>(secret.data()), secret.size()),
            1);
  EVP_PKEY_CTX_free(context);
  EXPECT_EQ(phone::rsa_decrypt(*key, block), secret);
  // Compared with the secret rather than with nullopt, since some OpenSSL releases answer broken
  // padding with made-up bytes instead of an error.
  block[5] ^= 1;
  EXPECT_NE(phone::rsa_decrypt(*key, block), secret);
}

// The library's chain verification, with `trusted` as the one trusted certificate.
bool verifies(const std::string& trusted, const std::string& certificate) {
  // Returns a certificate that the caller owns; both are freed at the end of verifies.
  const auto read = [](const std::string& pem) {
    BIO* const bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* const read_certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return read_certificate;
  };
  X509* const trust = read(trusted);
  X509* const client = read(certificate);
  X509_STORE* const store = X509_STORE_new();
  // The store takes its own reference, so trust is still freed separately below.
  X509_STORE_add_cert(store, trust);
  X509_STORE_CTX* const context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, client, nullptr);
  // Checks the issuer chain, the signatures and the validity period against the current time.
  const bool verified = X509_verify_cert(context) == 1;
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  X509_free(client);
  X509_free(trust);
  return verified;
}

TEST(phone_certificates, verify_against_their_authority_only_while_valid) {
  const phone::authority trusted;
  const phone::authority stranger("Somebody Else", 1024);
  const std::string mac = phone::random_mac();
  EXPECT_EQ(mac.size(), 12u);

  const phone::identity phone = trusted.issue(mac, {.bits = 1024});
  EXPECT_EQ(phone.mac, mac);
  EXPECT_TRUE(verifies(trusted.certificate(), phone.certificate));
  // The same MAC address, but the issuer name and signing key are the other authority's, so no
  // path leads to the trusted certificate.
  EXPECT_FALSE(verifies(trusted.certificate(), stranger.issue(mac, {.bits = 1024}).certificate));
  // Issuer and signature are right here and the period ended a day ago, so expiry alone must cause
  // the refusal. The start is moved to 48 hours back because the default, one hour ago, would lie
  // after the end.
  EXPECT_FALSE(
      verifies(trusted.certificate(), trusted
                                          .issue(mac, {.bits = 1024,
                                                       .valid_from = -std::chrono::hours(48),
                                                       .valid_until = -std::chrono::hours(24)})
                                          .certificate));
}

}  // namespace
