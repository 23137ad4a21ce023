// Reading SIP as a server writes it: compact and folded headers, bodies cut by Content-Length, and
// messages framed off a TCP stream.
#include "tests/phone/sip.h"

#include <gtest/gtest.h>

namespace {

// A MESSAGE in the form of RFC 3261's examples, with compact headers and a folded line.
constexpr std::string_view server_message =
    "MESSAGE sip:0004F2A1B2C3@127.0.0.1:40000 SIP/2.0\r\n"
    "v: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKabc;rport\r\n"
    "Max-Forwards: 70\r\n"
    "f: <sip:proxy@127.0.0.1:5060>;tag=xyz\r\n"
    "t: <sip:0004F2A1B2C3@127.0.0.1:40000>\r\n"
    "i: 1234@127.0.0.1\r\n"
    "CSeq: 1 MESSAGE\r\n"
    "X-Zorbel-AppServer-ResponseType: FileResponse\r\n"
    "X-Zorbel-AppServer-ID:\r\n"
    "  17\r\n"
    "c: text/plain\r\n"
    "l: 5\r\n"
    "\r\n"
    "hello, and more";

TEST(phone_sip, reads_compact_and_folded_headers_and_cuts_the_body) {
  const auto message = phone::parse_sip(server_message);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->is_request());
  EXPECT_EQ(message->method, "MESSAGE");
  EXPECT_EQ(message->uri, "sip:0004F2A1B2C3@127.0.0.1:40000");
  EXPECT_EQ(message->value("Call-ID"), "1234@127.0.0.1");
  // The name is written in lower case and the value stands on the folded line, so this covers both
  // rules at once.
  EXPECT_EQ(message->value("x-zorbel-appserver-id"), "17");
  EXPECT_EQ(phone::header_parameter(message->value("Via"), "branch"), "z9hG4bKabc");
  EXPECT_EQ(phone::header_parameter(message->value("From"), "tag"), "xyz");
  EXPECT_EQ(phone::header_uri(message->value("To")), "sip:0004F2A1B2C3@127.0.0.1:40000");
  // Content-Length is 5, so ", and more" is cut off.
  EXPECT_EQ(message->body, "hello");

  // Without a Content-Length parse_sip still reads the message; only the framing of a stream
  // insists on one.
  const auto response = phone::parse_sip("SIP/2.0 202 Accepted\r\nCSeq: 1 MESSAGE\r\n\r\n");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 202);
  EXPECT_EQ(response->reason, "Accepted");

  // In turn: no blank line at all, a request line without its version, a status below 100, and a
  // header line without a colon.
  for (const char* bad : {"", "MESSAGE sip:x\r\n\r\n", "SIP/2.0 20 Odd\r\n\r\n",
                          "MESSAGE sip:x SIP/2.0\r\nno colon here\r\n\r\n"}) {
    EXPECT_FALSE(phone::parse_sip(bad)) << bad;
  }
}

TEST(phone_sip, frames_messages_off_a_stream) {
  const std::string one = "SIP/2.0 202 Accepted\r\nContent-Length: 3\r\n\r\nabc";
  const std::string stream = "\r\n\r\n" + one + one;
  // The result covers the four bytes of leading line breaks and the first message, but nothing of
  // the second.
  EXPECT_EQ(phone::sip_frame_length(stream), static_cast<long>(4 + one.size()));
  // The headers are complete and declare 3 bytes, but only "ab" is there, so the answer is to wait
  // rather than to fail.
  EXPECT_EQ(phone::sip_frame_length(one.substr(0, one.size() - 1)), 0) << "the body is short";
  EXPECT_EQ(phone::sip_frame_length("SIP/2.0 202 Accepted\r\nCSeq"), 0);
  // Line breaks alone are no error; they wait to be counted with the next message.
  EXPECT_EQ(phone::sip_frame_length("\r\n"), 0);
  EXPECT_EQ(phone::sip_frame_length("SIP/2.0 202 Accepted\r\n\r\n"), -1)
      << "without a length the stream cannot go on";
}

TEST(phone_sip, writes_what_it_reads) {
  auto message = phone::parse_sip(server_message);
  ASSERT_TRUE(message);
  // The request's To has no tag, so "mytag" is added. The compact names come out in full, and
  // headers that a response does not repeat, such as Max-Forwards, are left out.
  const phone::sip_message response = phone::response_to(*message, 200, "OK", "mytag");
  EXPECT_EQ(response.text(),
            "SIP/2.0 200 OK\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKabc;rport\r\n"
            "From: <sip:proxy@127.0.0.1:5060>;tag=xyz\r\n"
            "To: <sip:0004F2A1B2C3@127.0.0.1:40000>;tag=mytag\r\n"
            "Call-ID: 1234@127.0.0.1\r\n"
            "CSeq: 1 MESSAGE\r\n"
            "Content-Length: 0\r\n"
            "\r\n");
  // The parsed header is itself named "l", so this replaces its value in place. The text then
  // drops it and writes the 5 of "hello".
  message->set("l", "99");
  EXPECT_EQ(message->text().find("l: 99"), std::string::npos) << "the length is the body's";
}

}  // namespace
