// The base64 owner sizes its buffers exactly to what the host's calls need.
#include "support/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SupportBase64, RoundTripsBytesOfEveryLengthOfAGroup) {
  // From `openssl base64` on the same bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {std::string(1, '\0'), "AA=="},
      {std::string("\0\x01", 2), "AAE="},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
      {std::string("\xfb\xff\x00\x7f", 4), "+/8Afw=="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(support::base64_encode(bytes), text);
    EXPECT_EQ(support::base64_decode(text), bytes) << text;
  }
  EXPECT_EQ(support::base64_decode("AA=\n=\n"), std::string(1, '\0'));
  EXPECT_EQ(support::base64_decode("not base64!"), std::nullopt);
}

}  // namespace
