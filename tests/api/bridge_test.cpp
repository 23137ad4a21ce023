// The bridge to the host's manager actions: the reply cut into blocks, and the headers read from
// a block only where a line starts with them.
#include "api/phone_method_internal_api/bridge.h"

#include <gtest/gtest.h>

#include "halvoran/manager.h"
#include "support/manager.h"
#include "tests/rig/rig.h"

namespace zorbel {
namespace {

struct header_case {
  const char* name;
  std::string block;
  const char* header;
  std::optional<std::string> value;
};

const header_case header_cases[] = {
    {"second_line", "Response: Success\r\nMessage: done  ", "Message:", "done"},
    {"any_case", "response: Success", "Response:", "Success"},
    {"lines_ending_in_lf", "A: 1\nB: 2\n", "B:", "2"},
    {"not_inside_another_name", "X-Response: no\r\nResponse: yes", "Response:", "yes"},
    {"not_inside_a_value", "Message: Response: forged\r\nResponse: real", "Response:", "real"},
    {"an_empty_value_stays_empty", "Channel:\r\nResponse: Success", "Channel:", ""},
    {"absent", "Message: Response: forged", "Response:", std::nullopt},
};

class headers : public testing::TestWithParam<header_case> {};

INSTANTIATE_TEST_SUITE_P(block, headers, testing::ValuesIn(header_cases),
                         [](const auto& instance) { return instance.param.name; });

TEST_P(headers, are_found_only_at_the_start_of_a_line) {
  EXPECT_EQ(hmihook_header(GetParam().block, GetParam().header), GetParam().value);
  EXPECT_EQ(hmihook_get_header(GetParam().block, GetParam().header), GetParam().value.value_or(""));
}

TEST(header_values, fit_with_their_closing_nul_or_are_empty) {
  const std::string fits(1023, 'v');
  EXPECT_EQ(hmihook_get_header("Channel: " + fits, "Channel:"), fits);
  EXPECT_EQ(hmihook_get_header("Channel: " + fits + "v", "Channel:"), "");
}

TEST(header_values, become_json_members) {
  json object = json::object();
  EXPECT_EQ(hmihook_append_header_value(object, "queue", "Queue: sales\r\n", "Queue:"), 0);
  EXPECT_EQ(hmihook_append_header_value(object, "member", "Queue: sales\r\n", "Member:"), -1);
  EXPECT_EQ(object.dump(), "{\"queue\":\"sales\"}");
}

// A test action that answers with the text of its Say header as it is, "\\n" written as CR LF.
class actions : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(hlv_manager_register2("TestSay", 0, say_action, nullptr), 0);
    ASSERT_EQ(hmihook_load(), 0);
  }
  void TearDown() override {
    hmihook_unload();
    hlv_manager_unregister("TestSay");
  }

  static int say_action(hlvman_session* session, const hlvman_message* message) {
    std::string text = hlvman_get_header(message, "Say");
    for (size_t at; (at = text.find("\\n")) != text.npos;) text.replace(at, 2, "\r\n");
    hlvman_append(session, "%s", text.c_str());
    return 0;
  }

  rig::host host_;
};

TEST_F(actions, a_reply_is_cut_at_each_blank_line) {
  const auto reply =
      hmihook_action("Action: TestSay\nSay: Response: Success\\nA: 1\\n\\nEvent: E\\n\\n");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->blocks, (std::vector<std::string>{"Response: Success\r\nA: 1", "Event: E"}));
  EXPECT_TRUE(hmihook_succeeded(reply));
}

TEST_F(actions, a_reply_without_a_blank_line_has_no_blocks) {
  EXPECT_FALSE(hmihook_action("Action: TestSay\nSay: Response: Success\\nA: 1\\n"));
  EXPECT_FALSE(hmihook_succeeded(hmihook_action("Action: TestSay\nSay: Response: Error\\n\\n")));
}

}  // namespace
}  // namespace zorbel
