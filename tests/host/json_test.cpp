// JSON values: what is refused, the order of members, repaired UTF-8 and who owns what.
#include "halvoran/json.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Releases one reference; unique_ptr calls it only for a non-null pointer, so a failed load needs
// no special case.
struct unref {
  void operator()(hlv_json* value) const { hlv_json_unref(value); }
};
using value = std::unique_ptr<hlv_json, unref>;

// The dump is a separate allocation that hlv_json_free must release. The text is copied into the
// returned string first, and a failed dump becomes "<null>" so that a comparison fails readably.
std::string dumped(hlv_json* json) {
  const std::unique_ptr<char, void (*)(char*)> text(
      hlv_json_dump_string_format(json, HLV_JSON_COMPACT), hlv_json_free);
  return text ? text.get() : "<null>";
}

// Builds arrays within arrays: a depth of 3 gives [[[]]].
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Json, RefusesMalformedTextsThatAreNotUtf8OrTooDeep) {
  // The two nested texts are well formed and refused for their depth alone. The one with 100000
  // levels also shows that the refusal comes before deep recursion could exhaust the stack.
  const std::string refused[] = {
      "",
      "{",
      "[1,]",
      "{\"a\" 1}",
      "{'a': 1}",
      "[1] [2]",
      "\"\xff\"",            // Not UTF-8.
      "[\"\xc0\xaf\"]",      // An overlong form.
      "[\"\xed\xa0\x80\"]",  // A surrogate.
      nested(1000),
      nested(100000),
  };
  for (const std::string& text : refused) {
    const value loaded(hlv_json_load_string(text.c_str()));
    EXPECT_EQ(loaded, nullptr) << text.substr(0, 40);
  }
}

TEST(Json, LoadsDeepEnoughDocumentsAndCountsNoBracketInAString) {
  const value twenty(hlv_json_load_string(nested(20).c_str()));
  EXPECT_NE(twenty, nullptr);
  // The escaped quote keeps the string open, so the four braces after it are text as well. A depth
  // check that ended the string there, or counted the 500 brackets, would refuse this document.
  const std::string brackets = "[\"" + std::string(500, '[') + "\\\"{{{{\"]";
  const value in_string(hlv_json_load_string(brackets.c_str()));
  ASSERT_NE(in_string, nullptr);
  EXPECT_EQ(hlv_json_string_get(hlv_json_array_get(in_string.get(), 0)),
            std::string(500, '[') + "\"{{{{");
}

TEST(Json, KeepsMembersInTheirOrderAndDumpsCompactly) {
  const value loaded(
      hlv_json_load_string("{ \"zulu\" : 1, \"alpha\" : [ \"x\" , 2 ], \"mike\" : {} }"));
  EXPECT_EQ(dumped(loaded.get()), R"({"zulu":1,"alpha":["x",2],"mike":{}})");

  const value made(hlv_json_object_create());
  for (const char* name : {"b", "c", "a"}) {
    EXPECT_EQ(hlv_json_object_set(made.get(), name, hlv_json_integer_create(1)), 0);
  }
  // Setting an existing name replaces its value in place: "c" stays between "b" and "a" instead of
  // moving to the end.
  EXPECT_EQ(hlv_json_object_set(made.get(), "c", hlv_json_string_create("two")), 0);
  EXPECT_EQ(dumped(made.get()), R"({"b":1,"c":"two","a":1})");
}

TEST(Json, ReplacesEachByteThatIsNotUtf8) {
  const std::string fffd = "\xef\xbf\xbd";
  // Valid sequences of two, three and four bytes pass unchanged. Elsewhere each bad byte gets its
  // own U+FFFD, so the overlong pair C0 AF becomes two of them. The literal before "b" is split
  // because the hex escape would otherwise take the b as another digit.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"a\xff"
       "b",
       "a" + fffd + "b"},
      {"\xc0\xaf", fffd + fffd},                        // Overlong.
      {"\xed\xa0\x80", fffd + fffd + fffd},             // Surrogate.
      {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // Above U+10FFFF.
      {"x\xe2\x82", "x" + fffd + fffd},                 // Cut short.
      {"\x80\xc3\xa9", fffd + "\xc3\xa9"},
  };
  for (const auto& [text, expected] : cases) {
    const value string(hlv_json_string_create(text.c_str()));
    ASSERT_EQ(hlv_json_typeof(string.get()), HLV_JSON_STRING);
    EXPECT_EQ(hlv_json_string_get(string.get()), expected) << text;
  }
}

// Under the leak checker, a setter that failed to release its value, or a getter that took a
// reference, is a leak.
TEST(Json, GettersLendAndSettersStealEvenWhenTheyFail) {
  // The number is -(2^53 + 1), which a double cannot hold exactly, so it only survives if integers
  // are kept as integers.
  const value object(hlv_json_load_string(R"({"list":[7,"x"],"n":-9007199254740993})"));
  ASSERT_NE(object, nullptr);
  // The list is borrowed from object and must not be released here. Appending to it changes object
  // itself, as the dump below shows.
  hlv_json* const list = hlv_json_object_get(object.get(), "list");
  EXPECT_EQ(hlv_json_typeof(list), HLV_JSON_ARRAY);
  EXPECT_EQ(hlv_json_integer_get(hlv_json_array_get(list, 0)), 7);
  EXPECT_EQ(hlv_json_array_get(list, 2), nullptr);
  EXPECT_EQ(hlv_json_object_get(object.get(), "none"), nullptr);
  EXPECT_EQ(hlv_json_integer_get(hlv_json_object_get(object.get(), "n")), -9007199254740993);

  EXPECT_EQ(hlv_json_array_append(list, hlv_json_string_create("y")), 0);
  // These calls fail because the container is of the wrong kind or null, or because the value is
  // null. The final dump proves that they left object unchanged.
  EXPECT_NE(hlv_json_array_append(object.get(), hlv_json_integer_create(1)), 0);
  EXPECT_NE(hlv_json_object_set(list, "k", hlv_json_integer_create(1)), 0);
  EXPECT_NE(hlv_json_object_set(nullptr, "k", hlv_json_integer_create(1)), 0);
  EXPECT_NE(hlv_json_array_append(nullptr, hlv_json_integer_create(1)), 0);
  EXPECT_NE(hlv_json_object_set(object.get(), "k", nullptr), 0);
  EXPECT_EQ(dumped(object.get()), R"({"list":[7,"x","y"],"n":-9007199254740993})");

  EXPECT_EQ(hlv_json_ref(nullptr), nullptr);
  hlv_json_unref(nullptr);
  EXPECT_EQ(hlv_json_typeof(nullptr), HLV_JSON_OTHER);
}

}  // namespace
