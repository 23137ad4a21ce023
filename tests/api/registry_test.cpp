// The method registry: one record a name and kind whatever the letter case, later registrations
// replacing earlier ones, and the built-in methods gone after their cleanup.
#include <gtest/gtest.h>

#include "api/phone_method.h"
#include "api/phone_method_internal_api/methods.h"
#include "tests/rig/rig.h"

namespace zorbel {
namespace {

int first(phone_user&, const json&, std::string&, const std::string&) { return 1; }
int second(phone_user&, const json&, std::string&, const std::string&) { return 2; }

class registry : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(phone_method_load(), 0);
  }
  void TearDown() override { phone_method_unload(); }

  rig::host host_;
};

TEST_F(registry, a_name_in_other_letters_replaces_the_earlier_record_of_its_kind) {
  ASSERT_EQ(__phone_method_register(phone_method_kind::json, first, "Office.Lookup"), 0);
  ASSERT_EQ(__phone_method_register(phone_method_kind::json, second, "office.lookup"), 0);
  ASSERT_EQ(__phone_method_register(phone_method_kind::forwarded, "OFFICE.lookup"), 0);
  const auto found = phone_method_find("OFFICE.LOOKUP", phone_method_kind::json);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->json_handler, second);
  EXPECT_TRUE(phone_method_find("office.lookup", phone_method_kind::forwarded));
  EXPECT_FALSE(phone_method_find("office.lookup", phone_method_kind::xml));
  EXPECT_EQ(__phone_method_unregister(phone_method_kind::json, "office.LOOKUP"), 0);
  EXPECT_FALSE(phone_method_find("office.lookup", phone_method_kind::json));
  EXPECT_EQ(__phone_method_unregister(phone_method_kind::json, "never.registered"), 0);
}

TEST_F(registry, refuses_an_empty_name_and_a_second_load) {
  EXPECT_EQ(__phone_method_register(phone_method_kind::forwarded, ""), -1);
  EXPECT_EQ(__phone_method_register(phone_method_kind::json, first, ""), -1);
  ASSERT_EQ(__phone_method_register(phone_method_kind::forwarded, "kept"), 0);
  EXPECT_EQ(phone_method_load(), -1);
  EXPECT_TRUE(phone_method_find("kept", phone_method_kind::forwarded));
}

TEST_F(registry, the_built_in_methods_go_with_their_cleanup) {
  ASSERT_EQ(phone_method_internal_load(), 0);
  EXPECT_TRUE(phone_method_find("test.kvex.api.echo", phone_method_kind::json));
  EXPECT_EQ(phone_method_internal_cleanup(), 0);
  for (const auto kind : {phone_method_kind::xml, phone_method_kind::json}) {
    EXPECT_FALSE(phone_method_find("test.kvex.api.echo", kind));
  }
}

}  // namespace
}  // namespace zorbel
