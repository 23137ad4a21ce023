// What the tests of phone users share: a host with the module's settings, the object store, and
// the phone step of a pass over a text of phone sections.
#pragma once

#include <gtest/gtest.h>

#include "module/phone_config.h"
#include "module/res_zorbel_phone.h"
#include "tests/rig/rig.h"
#include "users/phone_users/line.h"
#include "users/phone_users/store.h"
#include "users/phone_users/user.h"

namespace zorbel::testing_users {

constexpr char settings_file[] = "res_zorbel_phone.conf";

class phone_users_test : public testing::Test {
 protected:
  // `general` is the body of the settings' section general.
  explicit phone_users_test(const std::string& general = "")
      : host_({{settings_file, "[general]\n" + general}}) {}

  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(load_phone_config(), 0);
    phone_store_create();
  }

  void TearDown() override {
    phone_store_release();
    phone_config_unload();
  }

  // Builds each phone section of `text` in file order, after the mark of a pass. Returns the log.
  std::string build(const std::string& text) {
    host_.folder().write("phones.conf", text);
    const config file = config::load("phones.conf", phone_module_name);
    EXPECT_TRUE(file);
    for (const ref<phone_user>& user : phone_users_container().all()) {
      user->delme = true;
      user->reconfigure_pending = false;
    }
    testing::internal::CaptureStderr();
    for (const section each : file.sections()) {
      if (iequals(each.value("type"), "phone")) build_user(each);
    }
    return testing::internal::GetCapturedStderr();
  }

  static ref<phone_user> user(std::string_view name) { return phone_users_container().find(name); }

  static ref<phone_line> line(const std::string& name) {
    return ref<phone_line>::adopt(phone_line_find(name.c_str()));
  }

  // What a line section of the pass would give the line.
  static void set_line_mailbox(const std::string& name, const std::string& mailbox) {
    const ref<phone_line> found = line(name);
    ASSERT_TRUE(found) << name;
    const object_lock lock(*found);
    found->mailbox = mailbox;
  }

  rig::host host_;
};

}  // namespace zorbel::testing_users
