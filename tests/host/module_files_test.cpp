// The channel driver's and voicemail's files reach the hooks that wait for them under their module
// names, with or without ".so", at boot and at each `config reload`.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "halvoran/config.h"
#include "host/cli/registry.h"
#include "host/config/loader.h"
#include "tests/rig/rig.h"

namespace {

std::mutex deliveries_lock;
std::map<std::string, int> deliveries;

template <const char* Name>
int count(hlv_config* delivered) {
  hlv_config_destroy(delivered);
  const std::scoped_lock lock(deliveries_lock);
  ++deliveries[Name];
  return 0;
}

constexpr char sip_users[] = "sip users";
constexpr char voicemail[] = "voicemail";
constexpr char voicemail_users[] = "voicemail users";

int delivered(const char* name) {
  const std::scoped_lock lock(deliveries_lock);
  return deliveries[name];
}

TEST(module_files, hooks_see_the_files_of_their_module_at_reload) {
  rig::host host({{"users.conf", "[100]\n"}, {"voicemail.conf", "[default]\n100 => 1,A\n"}});
  ASSERT_TRUE(host.booted());
  hlv_config_hook_register("t1", "users.conf", "chan_sip", count<sip_users>);
  hlv_config_hook_register("t2", "voicemail.conf", "app_voicemail", count<voicemail>);
  hlv_config_hook_register("t3", "users.conf", "app_voicemail.so", count<voicemail_users>);

  EXPECT_EQ(halvoran::cli::execute("config reload").status, halvoran::cli::outcome::success);
  EXPECT_EQ(delivered(sip_users), 1);
  EXPECT_EQ(delivered(voicemail), 1);
  EXPECT_EQ(delivered(voicemail_users), 1);
  // Another module's load of the same file runs none of them.
  halvoran::load_config("users.conf", "res_zorbel_phone");
  EXPECT_EQ(delivered(sip_users) + delivered(voicemail_users), 2);
  for (const char* name : {"t1", "t2", "t3"}) hlv_config_hook_unregister(name);
}

}  // namespace
