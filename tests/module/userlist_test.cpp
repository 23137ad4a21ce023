// The user list that a phone picks its identity from, the default contacts document and its cache
// across passes and reloads, and the mailbox of a line, over a loaded phone configuration.
#include "users/phone_users/userlist.h"

#include <gtest/gtest.h>

#include "module/res_zorbel_phone.h"
#include "tests/rig/rig.h"
#include "users/phone_users/line.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr char settings_file[] = "res_zorbel_phone.conf";

std::string office(const char* dora_first_name) {
  return std::string(
             "[general]\n"
             "[ann]\ntype = phone\nfull_name = Ann & Co\ngroup_pin = Sales\nline = 100\n"
             "[bob]\ntype = phone\n"
             "[carl]\ntype = phone\n"
             "[dora]\ntype = phone\nfull_name = Dora\nline = 102\n"
             "[100]\ntype = line\nexten = 200\nlocation = Desk 4\nmailbox = 100\n"
             "[102]\ntype = line\nlast_name = Ray\nfirst_name = ") +
         dora_first_name + "\n";
}

std::string contacts_with(const char* dora_first_name) {
  return std::string(
             "<contacts group_name=\"Internal Extensions\" editable=\"0\" >\n"
             "<contact first_name=\"Ann &amp; Co\" last_name=\" \" contact_type=\"sip\" "
             "account_id=\"100\" location=\"Desk 4\" subscribe_to=\"auto_hint_100\">\n"
             "<numbers>\n<number dial=\"200\" label=\"Extension\" primary=\"1\" />\n</numbers>\n"
             "</contact>\n<contact first_name=\"") +
         dora_first_name +
         "\" last_name=\"Ray\" contact_type=\"sip\" account_id=\"102\" "
         "subscribe_to=\"auto_hint_102\">\n"
         "<numbers>\n<number dial=\"102\" label=\"Extension\" primary=\"1\" />\n</numbers>\n"
         "</contact>\n</contacts>\n";
}

std::string default_contacts() {
  std::string out = "kept ";
  phone_user_get_default_contacts_xml(out);
  return out.substr(5);
}

class userlist : public testing::Test {
 protected:
  userlist() : host_({{settings_file, office("Dee")}}) {}
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(phone_users_load(settings_file), 0);
    // Bob's primary line is one that no section defines; Ann holds a session.
    const auto bob = ref<phone_user>::adopt(phone_user_find("bob"));
    const auto ann = ref<phone_user>::adopt(phone_user_find("ann"));
    ASSERT_TRUE(bob && ann);
    const object_lock bob_lock(*bob);
    bob->lines[0].name = "ghost";
    const object_lock ann_lock(*ann);
    ann->last_session_id = "s1";
  }
  void TearDown() override { phone_users_unload(); }

  rig::host host_;
};

TEST_F(userlist, lists_every_phone_or_those_of_one_group_pin) {
  const std::string everyone =
      "{\"users\":[{\"extension\":\"200\",\"name\":\"Ann & Co\",\"assigned\":\"1\"},"
      "{\"extension\":\"ghost\",\"name\":\"bob\",\"assigned\":\"0\"},"
      "{\"extension\":\"carl\",\"name\":\"carl\",\"assigned\":\"0\"},"
      "{\"extension\":\"102\",\"name\":\"Dora\",\"assigned\":\"0\"}]}";
  // A table of a few cases, its fields in the order in which a case reads.
  // NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
  const struct {
    bool filter;
    const char* group_pin;
    int listed;
    std::string json;
  } cases[] = {
      {false, "", 4, everyone},
      {true, "Sales", 1,
       "{\"users\":[{\"extension\":\"200\",\"name\":\"Ann & Co\",\"assigned\":"
       "\"1\"}]}"},
      // Group pins compare with case here, and no pin is nobody's.
      {true, "SALES", 0, "{\"users\":[]}"},
      {true, "", 0, "{\"users\":[]}"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.group_pin);
    std::string out = "before";
    EXPECT_EQ(phone_user_list_build_json(out, each.filter, each.group_pin), each.listed);
    EXPECT_EQ(out, "before" + each.json);
  }
}

TEST_F(userlist, default_contacts_are_kept_until_the_configuration_is_reloaded) {
  EXPECT_EQ(default_contacts(), contacts_with("Dee"));
  // A line that changes between reloads, as sip.conf's hook would change it, is not seen yet.
  {
    const auto dora_line = ref<phone_line>::adopt(phone_line_find("102"));
    ASSERT_TRUE(dora_line);
    const object_lock lock(*dora_line);
    dora_line->first_name = "Eve";
  }
  EXPECT_EQ(default_contacts(), contacts_with("Dee"));

  host_.folder().write(settings_file, office("Eve"));
  ASSERT_EQ(phone_users_reload(settings_file), 0);
  EXPECT_EQ(default_contacts(), contacts_with("Eve"));
}

TEST_F(userlist, a_line_has_a_mailbox_only_when_it_exists_and_has_one) {
  const struct {
    const char* line;
    std::optional<std::string> mailbox;
  } cases[] = {{"100", "100@default"}, {"102", std::nullopt}, {"ghost", std::nullopt}};
  for (const auto& each : cases) {
    EXPECT_EQ(phone_mailbox_by_line(each.line), each.mailbox) << each.line;
  }
}

}  // namespace
}  // namespace zorbel
