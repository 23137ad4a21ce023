#include "module/reqresp_parser.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

struct uri_pair {
  const char* first;
  const char* second;
  int expected;  // 0: the same URI
};

// The examples of RFC 3261, section 19.1.4. Where the module's rules part from the RFC, the row
// says why.
constexpr uri_pair rfc_examples[] = {
    {"sip:%61lice@atlanta.com;transport=TCP", "sip:alice@AtLanTa.CoM;Transport=tcp", 0},
    {"sip:carol@chicago.com", "sip:carol@chicago.com;newparam=5", 0},
    {"sip:carol@chicago.com", "sip:carol@chicago.com;security=on", 0},
    {"sip:carol@chicago.com;newparam=5", "sip:carol@chicago.com;security=on", 0},
    // Equality is not transitive: both of these equal the URI without the parameter.
    {"sip:carol@chicago.com", "sip:carol@chicago.com;security=off", 0},
    {"sip:carol@chicago.com;security=on", "sip:carol@chicago.com;security=off", 1},
    // The whole URI is decoded before it is split, so the %40 in the header becomes the at sign
    // that ends a user part, and the two user parts differ.
    {"sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com",
     "sip:biloxi.com;method=REGISTER;transport=tcp?to=sip:bob%40biloxi.com", 1},
    {"sip:alice@atlanta.com?subject=project%20x&priority=urgent",
     "sip:alice@atlanta.com?priority=urgent&subject=project%20x", 0},
    {"SIP:ALICE@AtLanTa.CoM;Transport=udp", "sip:alice@AtLanTa.CoM;Transport=UDP", 1},
    {"sip:bob@biloxi.com", "sip:bob@biloxi.com:5060", 1},
    // A parameter that only one side has is ignored unless it is maddr, ttl, user or method.
    {"sip:bob@biloxi.com", "sip:bob@biloxi.com;transport=udp", 0},
    {"sip:bob@biloxi.com", "sip:bob@biloxi.com:6000;transport=tcp", 1},
    {"sip:carol@chicago.com", "sip:carol@chicago.com?Subject=next%20meeting", 1},
    {"sip:bob@phone21.boxesbybob.com", "sip:bob@192.0.2.4", 1},
};

constexpr uri_pair module_cases[] = {
    {"sip:alice@10.0.0.5:5060", "sip:alice@10.0.0.5:5060", 0},
    {"sip:alice@10.0.0.5:5060", "sip:alice@10.0.0.5", 1},
    {"sip:Alice@host", "sip:alice@host", 1},
    {"sip:alice@host;x=ABC", "sip:alice@HOST;x=abc", 0},
    {"sip:alice@host;user=phone", "sip:alice@host", 1},
    {"sip:alice@host", "sip:alice@host;user=phone", 1},
    {"sip:alice@host;ttl=1", "sip:alice@host;ttl=2", 1},
    {"sips:alice@host", "sip:alice@host", 1},
    {"tel:alice@host", "tel:alice@host", 1},
    {"sip:alice@host", "sip:host", 1},
    {"sip:", "sip:", 1},
    {"sip:[::1]:5060", "sip:[::1]:5060", 0},
    // Found by fuzzing: the order of the two URIs decided when a parameter was named twice (the
    // first counts) or a header repeated, and a header that is part of another matched it.
    {"sip:alice@host;ttl=5", "sip:alice@HOST;ttl=5;ttl=6", 0},
    {"sip:alice@host?x=1&x=1", "sip:alice@host?x=1&y=1", 1},
    {"sip:alice@host?abc=1&a", "sip:alice@host?abc=1&c", 1},
};

class uri_comparison : public testing::TestWithParam<uri_pair> {};

TEST_P(uri_comparison, follows_the_rules) {
  const uri_pair& pair = GetParam();
  EXPECT_EQ(uri_compare(pair.first, pair.second), pair.expected)
      << pair.first << " ~ " << pair.second;
  EXPECT_EQ(uri_compare(pair.second, pair.first), pair.expected) << "reversed";
}

INSTANTIATE_TEST_SUITE_P(rfc, uri_comparison, testing::ValuesIn(rfc_examples));
INSTANTIATE_TEST_SUITE_P(module, uri_comparison, testing::ValuesIn(module_cases));

TEST(uri_comparison, absent_uris_differ) {
  EXPECT_EQ(uri_compare(nullptr, "sip:a@b"), 1);
  EXPECT_EQ(uri_compare("sip:a@b", nullptr), 1);
}

TEST(brackets, find_the_uri_of_a_name_addr) {
  EXPECT_EQ(get_in_brackets_uri(R"("Bob <x> \" y" <sip:bob@host>;tag=1)"), "sip:bob@host");
  EXPECT_EQ(get_in_brackets_uri("sip:bob@host"), "sip:bob@host");
  EXPECT_EQ(get_in_brackets_uri("<sip:bob@host"), "<sip:bob@host");
  EXPECT_EQ(get_in_brackets_full(R"("open <sip:a@b>)").result, brackets::unbalanced);

  const bracketed found = get_in_brackets_full("<sip:a@b>;tag=9");
  EXPECT_EQ(found.result, brackets::found);
  EXPECT_EQ(found.residue, ";tag=9");
  EXPECT_EQ(get_in_brackets_full("sip:a@b>x").uri, "sip:a@b");
  EXPECT_EQ(get_in_brackets_full("").result, brackets::absent);
}

TEST(name_addr, gives_host_and_port) {
  const host_and_port to =
      parse_name_addr(R"("Desk" <sip:100@10.0.0.5:5060;transport=tcp>)", "sip,sips");
  EXPECT_TRUE(to.ok);
  EXPECT_EQ(to.value, "10.0.0.5:5060");

  EXPECT_FALSE(parse_name_addr("<tel:+15551234>", "sip,sips").ok);
  EXPECT_FALSE(parse_name_addr("<sip:a@b", "sip,sips").ok);
  EXPECT_EQ(parse_uri_full("sip:bob@host:5062;lr?subject=x", "sip").value, "host:5062");
  // Without a user part the colon that follows the scheme stays.
  EXPECT_EQ(parse_uri_full("sip:host;lr", "sip,sips").value, ":host");
}

}  // namespace
}  // namespace zorbel
