// The session cipher against the command-line tool of the crypto library, and the salt's text.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "module/phone_crypto.h"
#include "support/base64.h"

namespace zorbel {
namespace {

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const char each : bytes) {
    const auto byte = static_cast<unsigned char>(each);
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
  }
  return text;
}

phone_crypto_ctx context_with(std::string pass) {
  phone_crypto_ctx context;
  context.common_pass = std::move(pass);
  return context;
}

// Each expected text is the output of
//   printf '<plain>' | openssl enc -aes-128-cbc -md sha1 -S <salt> -pass pass:secret | xxd -p
struct vector_case {
  const char* salt;
  const char* plain;
  const char* cipher;
};
constexpr vector_case vectors[] = {
    {"0102030405060708", "hello phone", "4f3ef045c5f54cf7fea3ad3e9e930db4"},
    // A multiple of the block size gains a whole block of padding.
    {"A0B1C2D3E4F50617", "0123456789abcdef",
     "c8a551d4130b17efdd78744374db44efa3b6638fc252752b4210ddcebc827708"},
};

TEST(crypto, runs_match_the_command_line_tool_both_ways) {
  for (const auto& each : vectors) {
    SCOPED_TRACE(each.plain);
    auto context = context_with("secret");
    ASSERT_TRUE(set_hex(each.salt, context.salt));
    ASSERT_TRUE(init_encryption(context));
    // Fed in two pieces, as the chunks of one message are.
    const std::string_view plain = each.plain;
    std::string cipher = encrypt_data(plain.substr(0, 5), context).value();
    cipher += encrypt_data(plain.substr(5), context).value();
    cipher += encrypt_final(context).value();
    EXPECT_EQ(hex(cipher), each.cipher);

    const std::string field = support::base64_encode(cipher);
    auto reader = context_with("secret");
    EXPECT_EQ(decrypt_msg_field(each.salt, field, 128, reader), each.plain);
    EXPECT_EQ(decrypt_msg_field(to_lower(each.salt), field, 128, reader), each.plain);
    EXPECT_EQ(encrypt_field(each.plain, context), field);
  }
}

TEST(crypto, a_field_that_does_not_decrypt_gives_nothing) {
  const std::string field = support::base64_encode(std::string(
      "\xc8\xa5\x51\xd4\x13\x0b\x17\xef\xdd\x78\x74\x43\x74\xdb\x44\xef\xa3\xb6\x63\x8f\xc2\x52\x75"
      "\x2b\x42\x10\xdd\xce\xbc\x82\x77\x08",
      32));
  auto context = context_with("secret");
  // Cut to fit a smaller room, the last block is missing and the padding does not check.
  EXPECT_FALSE(decrypt_msg_field("A0B1C2D3E4F50617", field, 20, context));
  EXPECT_FALSE(decrypt_msg_field("A0B1C2D3E4F50617", "not base64!", 128, context));
  EXPECT_FALSE(decrypt_msg_field("", field, 128, context));
  EXPECT_FALSE(decrypt_msg_field("A0B1C2D3E4F50617", "", 128, context));
  EXPECT_FALSE(decrypt_msg_field("A0B1C2D3E4F5061G", field, 128, context));
}

TEST(crypto, without_a_pass_nothing_is_encrypted) {
  auto context = context_with("");
  EXPECT_FALSE(init_encryption(context));
  EXPECT_FALSE(encrypt_data("text", context));
  EXPECT_FALSE(encrypt_final(context));
  EXPECT_FALSE(encrypt_field("text", context));
}

TEST(crypto, hex_text_fills_bytes_high_nibble_first) {
  const struct {
    const char* text;
    bool ok;
    std::array<uint8_t, 8> bytes;
  } cases[] = {
      {"0aFf", true, {0x0a, 0xff}},
      {"123", true, {0x12, 0x30}},
      {"12G4", false, {0x12}},
      {"0123456789abcdef0", false, {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.text);
    std::array<uint8_t, 8> out;
    out.fill(0xee);
    EXPECT_EQ(set_hex(each.text, out), each.ok);
    EXPECT_EQ(out, each.bytes);
  }
}

TEST(crypto, salts_are_fresh_and_written_as_upper_case_hex) {
  std::set<std::string> seen;
  phone_crypto_ctx context;
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(generate_salt(context));
    const std::string text = salt_text(context);
    EXPECT_EQ(text.size(), 16u);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace zorbel
