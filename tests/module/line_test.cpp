// Lines: the option setter that every source goes through, finds by name and by secret, and the
// custom presence that a new internal line starts with.
#include "users/phone_users/line.h"

#include <gtest/gtest.h>

#include "halvoran/pbx.h"
#include "halvoran/presence.h"
#include "module/res_zorbel_phone.h"
#include "tests/rig/rig.h"

namespace zorbel {
namespace {

class lines : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    phone_lines_container().create(257);
  }
  void TearDown() override { phone_lines_container().release(); }

  static ref<phone_line> made(const char* name, bool external = false) {
    return ref<phone_line>::adopt(phone_line_create(name, external));
  }

  rig::host host_;
};

TEST_F(lines, options_follow_their_rules) {
  struct example {
    std::vector<std::pair<const char*, const char*>> options;  // Applied in order.
    std::string phone_line::*field;
    const char* stored;
    int last_result = 0;
  };
  const example examples[] = {
      {{{"server_address", "pbx.example"}}, &phone_line::server_port, "5060"},
      {{{"server_port", "5070"}, {"server_address", "pbx.example"}},
       &phone_line::server_port,
       "5070"},
      {{{"server_address", ""}}, &phone_line::server_port, "5060"},
      {{{"outboundproxy_address", "proxy"}}, &phone_line::outboundproxy_port, "5060"},
      {{{"MAILBOX", "1001@sales"}}, &phone_line::mailbox, "1001@sales"},
      {{{"mailbox", "1001"}}, &phone_line::mailbox, "1001@default"},
      {{{"mailbox", "1001,1002"}}, &phone_line::mailbox, "1001@default"},
      {{{"mailbox", "1001"}, {"mailbox", "@sales"}}, &phone_line::mailbox, ""},
      {{{"Extension", "201"}}, &phone_line::exten, "201"},
      {{{"secret", "s"}, {"secret", ""}}, &phone_line::secret, ""},
      {{{"nat", "yes"}}, &phone_line::secret, "", -1},
  };
  for (const example& each : examples) {
    const ref<phone_line> line = made("100");
    int result = 0;
    for (const auto& [option, value] : each.options) {
      result = phone_users_set_line_option(option, value, line.get());
    }
    EXPECT_EQ((*line).*each.field, each.stored) << each.options.back().first;
    EXPECT_EQ(result, each.last_result) << each.options.back().first;
  }
}

TEST_F(lines, numbers_transports_and_registration) {
  const ref<phone_line> line = made("100");
  EXPECT_EQ(phone_users_set_line_option("reregistration_timeout", "30s", line.get()), 0);
  EXPECT_EQ(phone_users_set_line_option("reregistration_timeout", "abc", line.get()), -1);
  EXPECT_EQ(line->reregistration_timeout, 30u);
  EXPECT_EQ(phone_users_set_line_option("registration_max_retries", "-1", line.get()), 0);
  EXPECT_EQ(line->registration_max_retries, 4294967295u);

  const std::pair<const char*, int> transports[] = {
      {"TCP", 2}, {"tls", 3}, {"udp,tcp", 0}, {"", 0}};
  for (const auto& [value, parsed] : transports) {
    phone_users_set_line_option("transport", value, line.get());
    EXPECT_EQ(line->transport, parsed) << value;
  }

  phone_users_set_line_option("host", "Dynamic", line.get());
  EXPECT_FALSE(line->no_register);
  phone_users_set_line_option("host", "10.0.0.1", line.get());
  EXPECT_TRUE(line->no_register);
  phone_users_set_line_option("register", "yes", line.get());
  EXPECT_FALSE(line->no_register);
  phone_users_set_line_option("register", "no", line.get());
  EXPECT_TRUE(line->no_register);

  // Without a line a known option is accepted and changes nothing.
  EXPECT_EQ(phone_users_set_line_option("secret", "x", nullptr), 0);
  EXPECT_EQ(phone_users_set_line_option("nat", "x", nullptr), -1);
}

TEST_F(lines, finds_ignore_case_and_cut_names_alike) {
  const std::string long_name(140, 'a');
  for (const std::string& name : {std::string("Office"), long_name}) {
    const ref<phone_line> line = made(name.c_str());
    phone_line_link(line.get());
  }
  const auto found = [](const std::string& name) {
    return ref<phone_line>::adopt(phone_line_find(name.c_str()));
  };
  EXPECT_TRUE(found("OFFICE"));
  EXPECT_FALSE(found("Of"));
  EXPECT_FALSE(found(""));
  EXPECT_FALSE(ref<phone_line>::adopt(phone_line_find(nullptr)));
  EXPECT_TRUE(found(long_name.substr(0, 127) + "b"));
}

TEST_F(lines, a_new_internal_line_starts_available_unless_a_state_is_stored) {
  pbx_builtin_setvar_helper(nullptr, "PRESENCE_STATE(CustomPresence:200)", "away,,at lunch");
  const auto state = [](const char* provider) {
    return hlv_presence_state(provider, nullptr, nullptr);
  };
  made("100");
  made("200");
  made("300", true);
  EXPECT_EQ(state("CustomPresence:100"), HLV_PRESENCE_AVAILABLE);
  EXPECT_EQ(state("CustomPresence:200"), HLV_PRESENCE_AWAY);
  EXPECT_EQ(state("CustomPresence:300"), HLV_PRESENCE_NOT_SET);
}

}  // namespace
}  // namespace zorbel
