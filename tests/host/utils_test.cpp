// Base64, URI unescaping, socket address texts, the clock, waiting for input and random numbers.
#include "halvoran/utils.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "host/clock.h"
#include "tests/rig/rig.h"

namespace {

// Encodes into a buffer of exactly the given capacity, which counts the closing NUL. The '*'
// filling is what gives the NUL check its worth: a zero after the text can only have been written
// by the encoder. A refusal comes back as "<-1>", which no encoding can equal, since '<' is not in
// the alphabet.
std::string encoded(const std::string& bytes, size_t capacity) {
  std::string out(capacity, '*');
  const int length = hlv_base64encode(
      out.data(), capacity, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (length < 0) return "<-1>";
  EXPECT_EQ(out[static_cast<size_t>(length)], '\0');
  return out.substr(0, static_cast<size_t>(length));
}

// Decoded bytes carry no terminator, so the capacity is the plain byte count and the returned
// length alone tells where the result ends. The mark for a refusal keeps it apart from an empty
// result.
std::string decoded(const char* text, size_t capacity) {
  std::string out(capacity, '\0');
  const int length = hlv_base64decode(reinterpret_cast<unsigned char*>(out.data()), capacity, text);
  return length < 0 ? "<-1>" : out.substr(0, static_cast<size_t>(length));
}

// The vectors of RFC 4648, and bytes that use the last two letters of the alphabet.
const std::pair<std::string, std::string> base64_vectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\x00\xff\xfe", 3), "AP/+"},
};

TEST(Base64, EncodesAndDecodesTheKnownVectors) {
  for (const auto& [bytes, text] : base64_vectors) {
    // Both directions get the smallest buffer that can do: for "f" five characters, four of text
    // and the NUL, and one byte on the way back. A codec that asked for spare room would fail
    // here.
    EXPECT_EQ(encoded(bytes, text.size() + 1), text);
    EXPECT_EQ(decoded(text.c_str(), bytes.size()), bytes) << text;
  }
}

TEST(Base64, RefusesWhatDoesNotFit) {
  EXPECT_EQ(encoded("foo", 4), "<-1>");  // No room for the NUL.
  EXPECT_EQ(encoded("f", 0), "<-1>");
  // The text holds six bytes, one more than there is room for; the answer is a refusal, not the
  // first five.
  EXPECT_EQ(decoded("Zm9vYmFy", 5), "<-1>");
  EXPECT_EQ(decoded("Zg==", 0), "<-1>");
}

TEST(Base64, DecodingSkipsWhiteSpaceAndRefusesWhatIsNotBase64) {
  EXPECT_EQ(decoded(" Zm9v\r\nYmFy\t", 16), "foobar");
  EXPECT_EQ(decoded("Zm9v\nYg=\n=", 16), "foob");
  // In turn: a character outside the alphabet, groups cut short, padding at the front, too little
  // of it, text after it, padding inside a group, a group of one letter, the letters of the URL
  // alphabet, and one '=' too many.
  for (const char* text :
       {"Zm9v!mFy", "Z", "Zm9vY", "=Zm9", "Zg=", "Zg==Zg==", "Zm=v", "Z===", "Zm9v-_8=", "Zg==="}) {
    EXPECT_EQ(decoded(text, 16), "<-1>") << text;
  }
}

TEST(UriDecode, ReplacesEachWellFormedEscapeButNul) {
  const std::pair<const char*, const char*> cases[] = {
      {"alice", "alice"},
      {"a%20b", "a b"},
      {"%41%42%43", "ABC"},
      {"%2f%2F", "//"},
      {"%e2%82%ac", "\xe2\x82\xac"},
      {"a%00b", "a%00b"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"%2541", "%41"},  // Decoded once only.
  };
  for (const auto& [text, expected] : cases) {
    // The decoder works in place, which is possible because an escape of three characters shrinks
    // to one. The string keeps its old size afterwards, so the comparison goes by the NUL and not
    // by the string's length.
    std::string buffer = text;
    hlv_uri_decode(buffer.data());
    EXPECT_STREQ(buffer.c_str(), expected) << text;
  }
}

// The result of a parse in a form that compares field by field; family 0 stands for a text that
// was refused.
struct parsed {
  int family;
  std::string address;  // In network order, as bytes.
  int port;
};

// Reads the port and address back through the structure of the family found, and checks that the
// size given is that of this structure and not of the larger storage around it.
parsed parse(const char* text) {
  hlv_sockaddr address{};
  if (!hlv_sockaddr_parse(&address, text)) return {0, "", 0};
  if (address.storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address.storage);
    EXPECT_EQ(address.size, sizeof v4);
    return {AF_INET, std::string(reinterpret_cast<const char*>(&v4.sin_addr), 4),
            ntohs(v4.sin_port)};
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address.storage);
  EXPECT_EQ(address.size, sizeof v6);
  return {address.storage.ss_family, std::string(reinterpret_cast<const char*>(&v6.sin6_addr), 16),
          ntohs(v6.sin6_port)};
}

TEST(Sockaddr, ParsesNumericAddressesWithAndWithoutPorts) {
  using namespace std::string_literals;
  // Built by length because the address has zero bytes in it. For the same reason some texts below
  // carry the s suffix: without it "\x7f\x00\x00\x01" would end after its first byte.
  const std::string loopback6 = std::string(15, '\0') + "\x01";
  const struct {
    const char* text;
    parsed expected;
  } cases[] = {
      {"1.2.3.4", {AF_INET, "\x01\x02\x03\x04", 0}},
      {"1.2.3.4:5060", {AF_INET, "\x01\x02\x03\x04", 5060}},
      {"127.0.0.1:65535", {AF_INET, "\x7f\x00\x00\x01"s, 65535}},
      {"[::1]", {AF_INET6, loopback6, 0}},
      {"[::1]:5060", {AF_INET6, loopback6, 5060}},
      {"::1", {AF_INET6, loopback6, 0}},
      {"2001:db8::7", {AF_INET6, "\x20\x01\x0d\xb8"s + std::string(11, '\0') + "\x07", 0}},
      {"[::ffff:1.2.3.4]:1", {AF_INET6, std::string(10, '\0') + "\xff\xff\x01\x02\x03\x04", 1}},
  };
  for (const auto& [text, expected] : cases) {
    const parsed result = parse(text);
    EXPECT_EQ(result.family, expected.family) << text;
    EXPECT_EQ(result.address, expected.address) << text;
    EXPECT_EQ(result.port, expected.port) << text;
  }
  // Refused are host names, which are not looked up, ports that are empty, signed, above 65535 or
  // followed by other characters, incomplete or out of range addresses, an IPv4 address in
  // brackets, and brackets that are empty or not closed.
  for (const char* text : {"", "host", "example.com:5060", "1.2.3.4:", "1.2.3.4:65536",
                           "1.2.3.4:-1", "1.2.3.4:50x", "1.2.3", "256.1.1.1", "[1.2.3.4]", "[::1",
                           "[::1]5060", "[]:5060", ":5060", "::1:5060:", "[::1]:123456"}) {
    EXPECT_EQ(parse(text).family, 0) << text;
  }
}

TEST(Sockaddr, ComparesAddressAndPort) {
  const auto same = [](const char* a, const char* b) {
    hlv_sockaddr left{};
    hlv_sockaddr right{};
    EXPECT_TRUE(hlv_sockaddr_parse(&left, a) && hlv_sockaddr_parse(&right, b)) << a << " " << b;
    return hlv_sockaddr_cmp(&left, &right) == 0;
  };
  EXPECT_TRUE(same("1.2.3.4:5060", "1.2.3.4:5060"));
  EXPECT_TRUE(same("[::1]:5060", "[0:0::1]:5060"));
  // A text without a port parses to port 0 and so equals one that names it.
  EXPECT_TRUE(same("::1", "[::1]:0"));
  EXPECT_FALSE(same("1.2.3.4:5060", "1.2.3.4:5061"));
  EXPECT_FALSE(same("1.2.3.4:5060", "1.2.3.5:5060"));
  // The same IPv4 address in its mapped IPv6 form is of another family and counts as different.
  EXPECT_FALSE(same("1.2.3.4", "[::ffff:1.2.3.4]"));
  EXPECT_FALSE(same("[::1]:5060", "[::2]:5060"));
}

TEST(Sockaddr, SplitsHostAndPortInPlace) {
  const struct {
    const char* text;
    const char* host;
    const char* port;  // Null for none.
  } cases[] = {
      {"example.com", "example.com", nullptr},
      {"example.com:5061", "example.com", "5061"},
      {"[::1]", "::1", nullptr},
      {"[fe80::1]:5060", "fe80::1", "5060"},
      {"fe80::1", "fe80::1", nullptr},
  };
  for (const auto& [text, host, port] : cases) {
    // The split gets a copy that it may write to, and the host and port are looked at while this
    // buffer still lives. An address such as fe80::1 has several colons and no brackets, so all of
    // it is the host and no port is split off.
    std::string buffer = text;
    char* found_host = nullptr;
    char* found_port = nullptr;
    ASSERT_EQ(hlv_sockaddr_split_hostport(buffer.data(), &found_host, &found_port), 1) << text;
    EXPECT_STREQ(found_host, host);
    EXPECT_STREQ(found_port ? found_port : "<none>", port ? port : "<none>");
  }
  for (const char* text : {"", "[::1", "[::1]x", "host:", ":5060"}) {
    std::string buffer = text;
    char* found_host = nullptr;
    char* found_port = nullptr;
    EXPECT_EQ(hlv_sockaddr_split_hostport(buffer.data(), &found_host, &found_port), 0) << text;
  }
}

// The seconds are widened first, so that the product is formed in 64 bits.
int64_t microseconds(const timeval& time) { return int64_t{time.tv_sec} * 1000000 + time.tv_usec; }

TEST(Clock, AdvancingMovesTheTimeOfDayAndTellsListeners) {
  std::atomic<int> calls{0};
  const int id = halvoran::clock_listen([&] { ++calls; });
  const int64_t before = microseconds(hlv_tvnow());
  halvoran::clock_advance(std::chrono::hours(2));
  // At least two hours, not exactly: real time also passes between the two readings. The count is
  // checked right after, so the listener must have run before the advance returned.
  EXPECT_GE(microseconds(hlv_tvnow()) - before, int64_t{7200} * 1000000);
  EXPECT_EQ(calls.load(), 1);
  halvoran::clock_unlisten(id);
  halvoran::clock_advance(std::chrono::milliseconds(1));
  EXPECT_EQ(calls.load(), 1);
}

TEST(Clock, UnlistenWaitsForACallUnderWay) {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  const int id = halvoran::clock_listen([&] {
    entered = true;
    while (!release) std::this_thread::yield();
    finished = true;
  });
  std::thread advancing([] { halvoran::clock_advance(std::chrono::milliseconds(1)); });
  // Unlistening may start only once the call is under way. Earlier, it could take the listener
  // away before it was called, and finished would stay false with nothing wrong.
  ASSERT_TRUE(rig::wait_until([&] { return entered.load(); }));
  std::atomic<bool> returned{false};
  bool finished_on_return = false;
  std::thread unlistening([&] {
    halvoran::clock_unlisten(id);
    // Taken before returned is set, and read by the test after the join, so a plain bool is enough
    // for it.
    finished_on_return = finished;
    returned = true;
  });
  // An unlisten that does not wait returns meanwhile, before the call has finished.
  rig::wait_until([&] { return returned.load(); }, std::chrono::milliseconds(200));
  release = true;
  unlistening.join();
  advancing.join();
  EXPECT_TRUE(finished_on_return);
}

TEST(Clock, AListenerMayUnlistenItself) {
  int calls = 0;
  // Captured by reference because the listener exists before its id is known; it runs at the first
  // advance, when the id has been assigned. An unlisten that waited for the running call here
  // would wait for itself.
  int id = 0;
  id = halvoran::clock_listen([&] {
    ++calls;
    halvoran::clock_unlisten(id);
  });
  halvoran::clock_advance(std::chrono::milliseconds(1));
  halvoran::clock_advance(std::chrono::milliseconds(1));
  EXPECT_EQ(calls, 1);
}

TEST(WaitForInput, TellsReadableFromTimedOutAndClosed) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(hlv_wait_for_input(ends[0], 0), 0);
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  EXPECT_GT(hlv_wait_for_input(ends[0], 1000), 0);
  close(ends[0]);
  close(ends[1]);
  // A closed descriptor gives -1, which callers can tell from the 0 of a wait that timed out.
  EXPECT_EQ(hlv_wait_for_input(ends[0], 0), -1);
}

TEST(Random, IsNonNegativeAndVaries) {
  const long first = hlv_random();
  bool varied = false;
  // One draw that differs from the first is enough, so a repeated number does not fail the test.
  for (int draw = 0; draw < 64; ++draw) {
    const long number = hlv_random();
    EXPECT_GE(number, 0);
    varied = varied || number != first;
  }
  EXPECT_TRUE(varied);
}

}  // namespace
