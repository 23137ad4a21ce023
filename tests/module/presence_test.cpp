// Presence choices: their ids, the status applications that replace the system's, and the custom
// presence of the primary line that a choice writes and that the host reports back.
#include "users/phone_users/presence.h"

#include <gtest/gtest.h>

#include "halvoran/db.h"
#include "halvoran/pbx.h"
#include "halvoran/presence.h"
#include "tests/module/phone_users.h"
#include "users/phone_users/application.h"

namespace zorbel {
namespace {

using presence = testing_users::phone_users_test;

struct choice {
  int id;
  int state;
  std::optional<std::string> sub_presence;
  bool operator==(const choice&) const = default;
};

std::ostream& operator<<(std::ostream& out, const choice& each) {
  return out << each.id << ":" << each.state << ":" << each.sub_presence.value_or("-");
}

// The phone's choices; all of them the system's.
std::vector<choice> choices_of(phone_user& user) {
  std::vector<choice> choices;
  for (const phone_presence_option& option : phone_presence_options(user)) {
    EXPECT_EQ(option.owner, owner_system);
    choices.push_back({option.id, option.state, option.sub_presence});
  }
  return choices;
}

ref<phone_user> fresh_phone(const std::string& primary_line) {
  ref<phone_user> phone = phone_user_create("100");
  set_user_defaults(*phone);
  phone->lines[0].name = primary_line;
  return phone;
}

void add_status_application(const std::string& name, phone_application_status status,
                            bool marked = false) {
  const ref<phone_application> application = phone_application_create(name);
  application->type = application_status;
  application->settings = std::move(status);
  application->delme = marked;
  phone_applications_container().link(*application);
}

// What the host keeps for a custom provider, as written.
std::string stored_presence(const std::string& name) {
  const handle<hlv_db_entry, hlv_db_freetree> tree(hlv_db_gettree("CustomPresence"));
  for (const hlv_db_entry* entry = tree.get(); entry; entry = entry->next) {
    if (std::string(entry->key) == "/CustomPresence/" + name) return entry->data;
  }
  return "";
}

TEST_F(presence, an_added_choice_takes_the_lowest_free_id) {
  const ref<phone_user> phone = fresh_phone("");
  EXPECT_EQ(phone_presence_option_remove(*phone, 2), 0);
  EXPECT_EQ(phone_presence_option_remove(*phone, 4), 0);
  EXPECT_EQ(phone_presence_option_remove(*phone, 4), -1);
  EXPECT_EQ(phone_presence_option_add(*phone, HLV_PRESENCE_AWAY, owner_system, "a"), 2);
  EXPECT_EQ(phone_presence_option_add(*phone, HLV_PRESENCE_AWAY, owner_system, "b"), 4);
  EXPECT_EQ(phone_presence_option_add(*phone, HLV_PRESENCE_AWAY, owner_system, "c"), 7);

  // A choice of the system is never replaced by one of the user, nor the other way round.
  EXPECT_EQ(phone_presence_option_update(*phone, 1, HLV_PRESENCE_DND, owner_user, std::nullopt),
            -1);
  EXPECT_EQ(phone_presence_option_update(*phone, 1, HLV_PRESENCE_DND, owner_system, "x"), 0);
  EXPECT_EQ(phone_presence_option_update(*phone, 9, HLV_PRESENCE_DND, owner_system, "x"), -1);
  EXPECT_EQ(choices_of(*phone), (std::vector<choice>{{1, HLV_PRESENCE_DND, "x"},
                                                     {2, HLV_PRESENCE_AWAY, "a"},
                                                     {3, HLV_PRESENCE_AWAY, {}},
                                                     {4, HLV_PRESENCE_AWAY, "b"},
                                                     {5, HLV_PRESENCE_CHAT, {}},
                                                     {6, HLV_PRESENCE_DND, {}},
                                                     {7, HLV_PRESENCE_AWAY, "c"}}));
}

TEST_F(presence, status_applications_replace_the_system_choices_in_the_phone_order) {
  add_status_application(
      "lunch", {.status = HLV_PRESENCE_AWAY, .send486 = 2, .substatus = {"Lunch", "Meeting"}});
  add_status_application("quiet", {.status = HLV_PRESENCE_DND, .send486 = 1});
  add_status_application("leaving", {.status = HLV_PRESENCE_CHAT}, true);
  const ref<phone_user> phone = fresh_phone("");
  phone->applications = {"missing", "leaving", "lunch", "quiet"};

  phone_presence_user_application_sync(*phone);
  const std::vector<choice> expected = {{1, HLV_PRESENCE_AWAY, {}},
                                        {2, HLV_PRESENCE_AWAY, "Lunch"},
                                        {3, HLV_PRESENCE_AWAY, "Meeting"},
                                        {4, HLV_PRESENCE_DND, {}}};
  EXPECT_EQ(choices_of(*phone), expected);
  EXPECT_TRUE(phone->status_app_seen);
  // Busy while away, and no longer while in do not disturb.
  EXPECT_EQ(phone->send486_mask, (1u << HLV_PRESENCE_AWAY) | (1u << HLV_PRESENCE_XA));

  // Until the next pass resets the phone, a sync changes nothing.
  phone_presence_user_application_sync(*phone);
  EXPECT_EQ(choices_of(*phone), expected);
}

TEST_F(presence, a_choice_becomes_the_custom_presence_of_the_primary_line) {
  const ref<phone_user> phone = fresh_phone("100");
  const int lunch = phone_presence_option_add(*phone, HLV_PRESENCE_AWAY, owner_user, "Lunch");

  EXPECT_EQ(phone_presence_update(*phone, lunch, "back at two"), 0);
  EXPECT_EQ(stored_presence("100"), "away,Lunch,back at two");
  current_presence current = phone_presence_get_current(*phone);
  ASSERT_TRUE(current.option);
  EXPECT_EQ(current.option->id, lunch);
  EXPECT_EQ(current.message, "back at two");

  // Away without a text is the system's choice 3, not the one with "Lunch".
  EXPECT_EQ(phone_presence_update(*phone, 3, nullptr), 0);
  EXPECT_EQ(stored_presence("100"), "away,,");
  current = phone_presence_get_current(*phone);
  ASSERT_TRUE(current.option);
  EXPECT_EQ(current.option->id, 3);
  EXPECT_EQ(current.message, "");

  // A state that no choice has, and a choice that does not exist.
  ASSERT_EQ(pbx_builtin_setvar_helper(nullptr, "PRESENCE_STATE(CustomPresence:100)", "away,lunch,"),
            0);
  EXPECT_FALSE(phone_presence_get_current(*phone).option);
  EXPECT_EQ(phone_presence_update(*phone, 42, nullptr), -1);
  EXPECT_EQ(stored_presence("100"), "away,lunch,");
}

}  // namespace
}  // namespace zorbel
