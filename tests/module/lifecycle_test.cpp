// Starting, reloading and stopping the module leave the host as they found it.
#include "module/lifecycle.h"

#include <gtest/gtest.h>

#include "halvoran/logger.h"
#include "halvoran/message.h"
#include "halvoran/module.h"
#include "halvoran/pbx.h"
#include "host/cli/registry.h"
#include "module/phone_config.h"
#include "tests/rig/rig.h"

namespace zorbel {
namespace {

constexpr char settings_file[] = "res_zorbel_phone.conf";

int refuse(hlv_msg*, const char*, const char*) { return -1; }

// A technology of the module's name, to take its place.
constexpr hlv_msg_tech impostor = {.name = "zorbel_phone", .send = refuse};

// True when the host holds nothing of the module.
void expect_nothing_registered() {
  EXPECT_FALSE(hlv_context_find("kvex_pjsip_message_context"));
  EXPECT_FALSE(hlv_context_find("moved_context"));
  // The level's name and the technology's are free again.
  const int level = hlv_logger_register_level("KVEX");
  EXPECT_GE(level, 0);
  hlv_logger_unregister_level("KVEX");
  EXPECT_EQ(hlv_msg_tech_register(&impostor), 0);
  hlv_msg_tech_unregister(&impostor);
  for (const char* command : {"zorbel_phones show settings", "zorbel_phones show version"}) {
    EXPECT_EQ(halvoran::cli::execute(command).status, halvoran::cli::outcome::unknown) << command;
  }
}

class lifecycle : public testing::Test {
 protected:
  lifecycle() : host_({{settings_file, "[general]\n"}}) {}
  void SetUp() override { ASSERT_TRUE(host_.booted()); }

  rig::host host_;
};

TEST_F(lifecycle, load_reload_and_unload) {
  ASSERT_EQ(load_module(), HLV_MODULE_LOAD_SUCCESS);
  EXPECT_TRUE(hlv_context_find("kvex_pjsip_message_context"));
  EXPECT_EQ(halvoran::cli::execute("zorbel_phones show version").output,
            "Zorbel Phone Module for Halvoran Version 15.0_3.4.10\n");

  host_.folder().write(settings_file, "[general]\npjsip_message_context = moved_context\n");
  EXPECT_EQ(reload(), 0);
  EXPECT_FALSE(hlv_context_find("kvex_pjsip_message_context"));
  EXPECT_TRUE(hlv_context_find("moved_context"));

  // A broken file fails the reload and keeps what runs.
  host_.folder().write(settings_file, "[general\n");
  EXPECT_NE(reload(), 0);
  EXPECT_EQ(phone_config_get()->pjsip_message_context, "moved_context");

  EXPECT_EQ(unload_module(), 0);
  expect_nothing_registered();
}

TEST_F(lifecycle, missing_settings_decline_the_module) {
  std::remove((host_.folder().path() + "/" + settings_file).c_str());
  EXPECT_EQ(load_module(), HLV_MODULE_LOAD_DECLINE);
  expect_nothing_registered();
}

TEST_F(lifecycle, a_start_that_fails_half_way_undoes_what_it_did) {
  ASSERT_EQ(hlv_msg_tech_register(&impostor), 0);
  EXPECT_EQ(load_module(), HLV_MODULE_LOAD_FAILURE);
  hlv_msg_tech_unregister(&impostor);
  expect_nothing_registered();

  // Once the name is free the same start succeeds.
  ASSERT_EQ(load_module(), HLV_MODULE_LOAD_SUCCESS);
  unload_module();
}

}  // namespace
}  // namespace zorbel
