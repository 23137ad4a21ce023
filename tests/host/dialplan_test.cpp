// Contexts owned by registrars, extension lookup at scale, substitution and argument splitting.
#include "host/pbx/dialplan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvoran/pbx.h"
#include "host/cli/registry.h"
#include "host/pbx/interpreter.h"
#include "tests/rig/rig.h"

namespace {

bool has_extension(const char* context, const char* extension) {
  return halvoran::extension_exists(context, extension);
}

// With the default replace of 0, a priority that is already taken is refused; the "Set"
// application is enough, since these tests only look entries up and never run them.
int add(const char* context, const char* extension, int priority, const char* registrar,
        const char* data = "X=1", int replace = 0) {
  return hlv_add_extension(context, replace, extension, priority, nullptr, "Set", data, registrar);
}

class dialplan : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.booted()); }
  rig::host host_;
};

TEST_F(dialplan, context_stays_while_another_registrar_asked_for_it_or_has_extensions) {
  // Only the creator: its destroy takes the context.
  ASSERT_EQ(hlv_context_find_or_create("alone", "a"), 0);
  ASSERT_EQ(add("alone", "100", 1, "a"), 0);
  hlv_context_destroy("alone", "a");
  EXPECT_EQ(hlv_context_find("alone"), 0);

  // Two asked: the first destroy leaves the context, empty, for the other.
  ASSERT_EQ(hlv_context_find_or_create("shared", "a"), 0);
  // The name matches without regard to case, so this finds the existing context, returns 0 and
  // counts "b" as a second registrar that asked for it.
  ASSERT_EQ(hlv_context_find_or_create("SHARED", "b"), 0);
  ASSERT_EQ(add("shared", "100", 1, "a"), 0);
  hlv_context_destroy("shared", "a");
  EXPECT_EQ(hlv_context_find("shared"), 1);
  EXPECT_FALSE(has_extension("shared", "100"));
  hlv_context_destroy("shared", "b");
  EXPECT_EQ(hlv_context_find("shared"), 0);

  // Another's extension keeps the context; removing everything of one registrar spares the rest.
  ASSERT_EQ(hlv_context_find_or_create("mixed", "a"), 0);
  ASSERT_EQ(hlv_context_find_or_create("other", "a"), 0);
  ASSERT_EQ(add("mixed", "100", 1, "a"), 0);
  ASSERT_EQ(add("mixed", "100", 2, "b"), 0);
  ASSERT_EQ(add("other", "200", 1, "a"), 0);
  // A null context name applies the destroy to all contexts. "other" held only what "a" put there
  // and goes, while "mixed" loses priority 1 but survives because "b" owns priority 2.
  hlv_context_destroy(nullptr, "a");
  EXPECT_EQ(hlv_context_find("other"), 0);
  ASSERT_EQ(hlv_context_find("mixed"), 1);
  // next_priority looks for the first priority above the given number, so starting from 0 finds
  // the lowest one left.
  const auto left = halvoran::next_priority("mixed", "100", 0);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->number, 2);
  EXPECT_EQ(left->registrar, "b");
  hlv_context_destroy("mixed", "b");
  EXPECT_EQ(hlv_context_find("mixed"), 0);
}

TEST_F(dialplan, priorities_replace_only_when_asked_and_names_match_as_documented) {
  ASSERT_EQ(hlv_context_find_or_create("Phones", "a"), 0);
  EXPECT_EQ(add("phones", "proxy", 1, "a", "X=1"), 0);
  // "PHONES" reaches the same context, where priority 1 is taken. The call fails and must leave
  // the stored X=1 untouched; only the later call with replace set to 1 changes it to X=3.
  EXPECT_EQ(add("PHONES", "proxy", 1, "a", "X=2"), -1);
  EXPECT_EQ(halvoran::next_priority("phones", "proxy", 0)->data, "X=1");
  EXPECT_EQ(add("phones", "proxy", 1, "a", "X=3", 1), 0);
  EXPECT_EQ(halvoran::next_priority("phones", "proxy", 0)->data, "X=3");
  EXPECT_EQ(add("nowhere", "proxy", 1, "a"), -1);
  // Extensions compare exactly.
  EXPECT_FALSE(has_extension("phones", "Proxy"));

  // A hint sits at its own special priority beside the numbered ones, with the device in the place
  // of the application and no data.
  ASSERT_EQ(hlv_add_extension("phones", 0, "proxy", HLV_PRIORITY_HINT, nullptr, "PJSIP/100",
                              nullptr, "a"),
            0);
  EXPECT_EQ(halvoran::hint_of("phones", "proxy"), "PJSIP/100");
  // A run never executes the hint.
  EXPECT_EQ(halvoran::next_priority("phones", "proxy", 0)->number, 1);

  // Only the registrar that added a priority can remove it, so the call for "b" fails and the one
  // for "a" succeeds.
  EXPECT_EQ(hlv_context_remove_extension("phones", "proxy", 1, "b"), -1);
  EXPECT_EQ(hlv_context_remove_extension("phones", "proxy", 1, "a"), 0);
  // The hint outlives the last numbered priority: a run finds nothing to execute, yet hint_of
  // still answers.
  EXPECT_FALSE(halvoran::next_priority("phones", "proxy", 0));
  EXPECT_TRUE(halvoran::hint_of("phones", "proxy"));
}

// Not a timing test: with lists rather than hash maps this would still pass, only slowly.
TEST_F(dialplan, finds_each_of_many_contexts_and_extensions) {
  constexpr int count = 100000;
  ASSERT_EQ(hlv_context_find_or_create("big", "bulk"), 0);
  for (int index = 0; index < count; ++index) {
    const std::string name = std::to_string(index);
    ASSERT_EQ(add("big", name.c_str(), 1, "bulk"), 0);
    ASSERT_EQ(hlv_context_find_or_create(("ctx" + name).c_str(), "bulk"), 0);
  }
  for (int index = 0; index < count; ++index) {
    const std::string name = std::to_string(index);
    ASSERT_TRUE(has_extension("big", name.c_str()));
    // The contexts were created as "ctx" plus a number and are looked up as "CTX", so the lookup
    // that ignores case is also exercised at this size.
    ASSERT_EQ(hlv_context_find(("CTX" + name).c_str()), 1);
  }
  EXPECT_FALSE(has_extension("big", "-1"));
  // One call removes "big" with its 100000 extensions as well as the 100000 other contexts, since
  // "bulk" is the only registrar in them.
  hlv_context_destroy(nullptr, "bulk");
  EXPECT_EQ(hlv_context_find("big"), 0);
  EXPECT_EQ(hlv_context_find("ctx7"), 0);
}

TEST_F(dialplan, show_lists_every_priority_with_its_owner) {
  ASSERT_EQ(hlv_context_find_or_create("phones", "zorbel_phone_module"), 0);
  // Priorities 2 and 5 leave gaps, which the listing must keep rather than renumber. The label
  // appears in brackets before the application, ${B} is printed unexpanded, and the null data of
  // Hangup becomes empty parentheses.
  ASSERT_EQ(hlv_add_extension("phones", 0, "proxy", 2, "recvaddr", "Set", "A=${B}",
                              "zorbel_phone_module"),
            0);
  ASSERT_EQ(hlv_add_extension("phones", 0, "proxy", 5, nullptr, "Hangup", nullptr, "other"), 0);
  const auto shown = halvoran::cli::execute("dialplan show");
  ASSERT_EQ(shown.status, halvoran::cli::outcome::success) << shown.output;
  for (const char* part : {"'phones'", "'proxy'", "2. [recvaddr] Set(A=${B})",
                           "[zorbel_phone_module]", "5. Hangup()", "[other]"}) {
    EXPECT_NE(shown.output.find(part), std::string::npos) << part << " in " << shown.output;
  }
  EXPECT_EQ(halvoran::cli::execute("dialplan show nowhere").status,
            halvoran::cli::outcome::failure);
}

TEST(substitution, expands_nested_expressions_once) {
  halvoran::run_frame frame;
  // In ${${N}} the inner part gives A first, and then ${A} gives 1. A substituted value is not
  // scanned again: LITERAL yields the text ${A}, and ${OPEN}A} yields "${" followed by the
  // remaining "A}". Names are case-sensitive, so ${a} is empty, and an expression that is never
  // closed stays as written.
  frame.locals = {{"A", "1"}, {"N", "A"}, {"LITERAL", "${A}"}, {"OPEN", "${"}};
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"plain", "plain"},    {"x${A}y${a}z", "x1y1z"}, {"${${N}}", "1"}, {"${LITERAL}", "${A}"},
      {"${OPEN}A}", "${A}"}, {"${MISSING}-", "-"},     {"${A", "${A"},   {"{${A}}", "{1}"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(halvoran::substitute(frame, each.text), each.expected) << each.text;
  }
}

TEST(separate_args, splits_outside_quotes_escapes_and_parentheses) {
  // Quotes and the escaping backslash are dropped from the result, whereas parentheses stay. When
  // the capacity is reached, the last argument takes the rest unsplit: "a,b,c" with room for 2
  // gives "a" and "b,c". An empty text gives no arguments rather than one empty argument.
  const struct {
    const char* text;
    unsigned capacity;
    std::vector<std::string> expected;
  } cases[] = {
      {"a,b,,c", 8, {"a", "b", "", "c"}}, {"a,\"b,c\",d", 8, {"a", "b,c", "d"}},
      {"f(a,b),c", 8, {"f(a,b)", "c"}},   {"a\\,b,c", 8, {"a,b", "c"}},
      {"a,b,c", 2, {"a", "b,c"}},         {"", 8, {}},
  };
  for (const auto& each : cases) {
    // The splitter takes a writable buffer, so each case works on its own copy, which has to live
    // until the arguments have been compared. The array of 8 covers the largest capacity in the
    // table.
    std::string text = each.text;
    char* arguments[8];
    const unsigned count = __hlv_app_separate_args(text.data(), ',', arguments, each.capacity);
    EXPECT_EQ(std::vector<std::string>(arguments, arguments + count), each.expected) << each.text;
  }
}

}  // namespace
