// The chunks of a phone's request, and the assembly and opening of the server's chunked messages.
#include "tests/phone/protocol.h"

#include <gtest/gtest.h>

namespace {

constexpr char forty[] = "common-pass-of-forty-characters-0123456";

// Method and URI are the same for every chunk; only the headers and the body tell one from
// another.
phone::sip_message chunk_of(phone::headers fields, std::string body) {
  return {.method = "MESSAGE",
          .uri = "sip:0004F2000001@127.0.0.1",
          .headers = std::move(fields),
          .body = std::move(body)};
}

// Writes each chunk as "sequence/finished". A missing header reads as nothing, so a first chunk of
// several gives "0/" and the last of three gives "2/1".
std::vector<std::string> sequence_of(const std::vector<phone::chunk>& chunks) {
  std::vector<std::string> numbers;
  for (const phone::chunk& each : chunks) {
    // Wrapping the bare header list in a message gives it the lookup by name.
    phone::sip_message view{.headers = each.fields};
    numbers.push_back(view.value(phone::field::sequence) + "/" +
                      view.value(phone::field::finished));
  }
  return numbers;
}

TEST(phone_protocol, splits_a_plain_request_and_numbers_its_chunks) {
  const phone::headers fields{{phone::field::request_type, "Handshake"}, {phone::field::id, "7"}};
  // 1000 characters at 400 a chunk make 400, 400 and 200, so the last chunk is a short one.
  const std::string body = std::string(400, 'a') + std::string(400, 'b') + std::string(200, 'c');
  const auto chunks = phone::request_chunks(fields, body, 400, "", std::nullopt);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(sequence_of(chunks), (std::vector<std::string>{"0/", "1/", "2/1"}));
  EXPECT_EQ(chunks[0].body, std::string(400, 'a'));
  EXPECT_EQ(chunks[2].body, std::string(200, 'c'));
  // The request's own fields are repeated on every chunk, not only on the first.
  for (const phone::chunk& each : chunks) {
    EXPECT_EQ(phone::sip_message{.headers = each.fields}.value(phone::field::id), "7");
    // find is used here because value gives an empty string both for a missing header and for an
    // empty one.
    EXPECT_EQ(phone::sip_message{.headers = each.fields}.find(phone::field::salt), nullptr);
  }
  // An empty body still makes one chunk, which is first and last at once; otherwise nothing would
  // be sent.
  EXPECT_EQ(sequence_of(phone::request_chunks(fields, "", 400, "", std::nullopt)),
            (std::vector<std::string>{"0/1"}));
}

TEST(phone_protocol, encrypts_a_salted_request_as_one_text) {
  const phone::bytes salt = *phone::unhex("8899AABBCCDDEEFF");
  // The limit of 30 applies to the base64 text, not to the plaintext. The 51 characters are padded
  // to 64 cipher bytes, which make 88 base64 characters, so no chunk can be opened by itself.
  const auto chunks = phone::request_chunks(
      {{phone::field::request_type, "TokenRequest"}, {phone::field::password, "1234"}},
      "The quick brown fox jumps over the lazy dog, twice.", 30, forty, salt);
  std::string joined;
  for (const phone::chunk& each : chunks) {
    EXPECT_LE(each.body.size(), 30u);
    joined += each.body;
  }
  // The texts of cipher_test.cpp's vectors, made by the openssl tool with this pass and salt.
  EXPECT_EQ(
      joined,
      "cP/hGoDXW08KWctkQ9R7XaX0N+n9xzr1eVRD753eYOpcWtE1/9XP4+SE94aqMhdtPojIB/A8xyLv1zBRgtSvdw==");
  const phone::sip_message first{.headers = chunks.front().fields};
  // The password header is encrypted apart from the body and fits in one cipher block.
  EXPECT_EQ(first.value(phone::field::password), "LIS4Vaj+Vts7jdaMGOIFoG==");
  // The salt travels as plain hex, since the receiver needs it to derive the key.
  EXPECT_EQ(first.value(phone::field::salt), "8899AABBCCDDEEFF");
}

TEST(phone_protocol, a_message_is_whole_when_every_number_is_there) {
  const auto piece = [](const char* number, bool last, std::string body) {
    phone::headers fields{{phone::field::response_type, "FileResponse"},
                          {phone::field::id, "3"},
                          {phone::field::sequence, number}};
    if (last) fields.push_back({phone::field::finished, "1"});
    return chunk_of(std::move(fields), std::move(body));
  };
  // The chunks arrive as 2, 0, 0, 1. Chunk 2 carries the finished mark and so fixes the count at
  // three, but the message stays open until 1 fills the gap.
  phone::assembler collecting;
  EXPECT_FALSE(collecting.add(piece("2", true, "c")));
  EXPECT_FALSE(collecting.add(piece("0", false, "a")));
  EXPECT_FALSE(collecting.add(piece("0", false, "again"))) << "a repeated number is not counted";
  std::optional<phone::answer> whole = collecting.add(piece("1", false, "b"));
  ASSERT_TRUE(whole);
  phone::open(*whole, "", 615);
  // This proves two things: the bodies are joined by number rather than by arrival, and the first
  // copy of chunk 0 is kept, not "again".
  EXPECT_EQ(whole->body, "abc");
  EXPECT_EQ(whole->type, "FileResponse");
  EXPECT_EQ(whole->id, "3");
  // Once handed out, a message leaves nothing behind in the assembler.
  EXPECT_EQ(collecting.pending(), 0u);

  // Without a sequence a message is one chunk, whole at once.
  whole = collecting.add(chunk_of({{phone::field::response_type, "HandshakeResponse"},
                                   {phone::field::error_id, "-398"},
                                   {phone::field::id, "4"}},
                                  ""));
  ASSERT_TRUE(whole);
  phone::open(*whole, "", 615);
  EXPECT_EQ(whole->error, -398);
  EXPECT_EQ(whole->problem, "");
}

TEST(phone_protocol, opens_an_encrypted_error_cut_in_chunks) {
  // printf 'Command: <error msg="Session TCommand: imeout" />' |
  //   openssl enc -aes-128-cbc -md sha1 -S 0102030405060708 -pass pass:<forty> -a -A
  // The server cuts its plaintext every 30 characters and sends each chunk's cipher bytes as they
  // come out of one cipher stream: 16 bytes after the first 30, the remaining 48 at the end.
  const phone::bytes cipher = *phone::unbase64(
      "+bLbdrl1u/8uRXbaa93WHEx8aDND/DexGJcasztn/yK01ySLDxotAVZEMk4dZMlR+lPdrB7iTEz66gsirswq+Q==");
  // Both chunks carry the same salt and error; only the sequence and the finished mark are added
  // to each.
  const phone::headers common{{phone::field::response_type, "PingResponse"},
                              {phone::field::id, "9"},
                              {phone::field::error_id, "-398"},
                              {phone::field::salt, "0102030405060708"}};
  phone::headers first = common;
  first.push_back({phone::field::sequence, "0"});
  phone::headers last = common;
  last.push_back({phone::field::sequence, "1"});
  last.push_back({phone::field::finished, "1"});

  phone::assembler collecting;
  // Each chunk is base64 of its own. 16 bytes end in padding, so the two texts cannot be joined
  // and then decoded as one.
  EXPECT_FALSE(collecting.add(chunk_of(first, phone::base64(cipher.substr(0, 16)))));
  std::optional<phone::answer> whole =
      collecting.add(chunk_of(last, phone::base64(cipher.substr(16))));
  ASSERT_TRUE(whole);
  // Opening changes the answer in place, so each attempt below works on a fresh copy.
  phone::answer opened = *whole;
  phone::open(opened, forty, 30);
  EXPECT_EQ(opened.problem, "");
  // The prefix is gone from both cuts: 30 characters leave 21, up to "Session T", and the last 19
  // leave the 10 from "imeout" on.
  EXPECT_EQ(opened.body, "<error msg=\"Session Timeout\" />");
  EXPECT_EQ(opened.error, -398);

  phone::answer cut_elsewhere = *whole;
  // With cuts of 20 the second one would begin at the quote before "Session", where no prefix
  // stands.
  phone::open(cut_elsewhere, forty, 20);
  EXPECT_NE(cut_elsewhere.problem, "") << "a prefix is missing where a chunk begins";
  phone::answer wrong_pass = *whole;
  phone::open(wrong_pass, "another pass", 30);
  // Only the body is compared, because a wrong key can by chance still give valid padding.
  EXPECT_NE(wrong_pass.body, opened.body);
}

}  // namespace
