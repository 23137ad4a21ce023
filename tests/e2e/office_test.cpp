// The real host with the real modules, driven from outside as a user would.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace {

class office : public testing::Test {
 protected:
  office() {
    folder_.write("halvoran.conf",
                  "[listen]\npjsip = 127.0.0.1:" + std::to_string(rig::free_port()) + "\n");
    folder_.write("res_zorbel_phone.conf",
                  "[general]\nglobalpin = 4711\nconfig_auth = mac\nconfig_auth = disabled\n"
                  "message_delay = 0x10\n");
  }

  rig::finished console(const std::string& command) const {
    return rig::run({HALVORAN_BINARY, "-C", folder_.path(), "-x", command});
  }

  rig::scratch_folder folder_;
};

TEST_F(office, answers_on_the_console_and_stops_cleanly) {
  rig::child host({HALVORAN_BINARY, "-C", folder_.path()});
  ASSERT_TRUE(host.wait_for_line("Halvoran ready")) << host.err();

  EXPECT_EQ(console("zorbel_phones show version").out,
            "Zorbel Phone Module for Halvoran Version 15.0_3.4.10\n");

  const rig::finished settings = console("zorbel_phones show settings");
  EXPECT_EQ(settings.status, 0);
  const std::string expected_lines[] = {
      "---- Zorbel Phone Module Global Settings ---- \n",
      "Server UUID: <Not Set>\n",
      "GlobalPin: <Set>\n",
      "Service Discovery: Enabled\n",
      "Service Disc. Name: Zorbel Phone Config Server\n",
      "Service Disc. Port: 5060\n",
      "Userlist Authentication: disabled\n",
      "Config Authentication: mac \n",
      "PJSIP message context: kvex_pjsip_message_context\n",
      "Message Delay: 16 ms\n",
      "File Directory: " + folder_.path() + "/var/zorbel_phones\n",
  };
  for (const std::string& line : expected_lines) {
    EXPECT_NE(settings.out.find(line), std::string::npos) << line << settings.out;
  }
  EXPECT_EQ(settings.out.find("4711"), std::string::npos);

  EXPECT_NE(console("module show").out.find("res_zorbel_phone"), std::string::npos);

  // The module goes and comes back whole: its commands leave with it. The companion, which keeps
  // it in use, goes first and comes back after it.
  EXPECT_EQ(console("module unload res_pjsip_endpoint_identifier_kvex").status, 0);
  EXPECT_EQ(console("module unload res_zorbel_phone").status, 0);
  EXPECT_NE(console("zorbel_phones show version").status, 0);
  EXPECT_EQ(console("dialplan show").out.find("zorbel_phone_module"), std::string::npos);
  EXPECT_EQ(console("module load res_zorbel_phone.so").status, 0);
  EXPECT_EQ(console("module load res_pjsip_endpoint_identifier_kvex").status, 0);
  EXPECT_EQ(console("module reload res_zorbel_phone").status, 0);
  EXPECT_EQ(console("zorbel_phones show version").status, 0);
  EXPECT_NE(console("dialplan show").out.find("zorbel_phone_module"), std::string::npos);
  EXPECT_NE(console("no such command").status, 0);

  EXPECT_EQ(host.stop(SIGTERM), 0) << host.err();
  EXPECT_NE(console("zorbel_phones show version").status, 0) << "no host is running any more";
}

}  // namespace
