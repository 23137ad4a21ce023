// Firmware packages: one per model of the package file, refilled by a reload that also drops the
// models gone from it, and their block in the console.
#include <gtest/gtest.h>

#include "host/cli/registry.h"
#include "module/phone_config.h"
#include "support/cli.h"
#include "tests/rig/rig.h"
#include "users/phone_firmware.h"

namespace zorbel {
namespace {

// The tests write this name into the host's folder, the same folder the configuration names as the
// package directory, so the loader finds the file there. It is also part of the log line expected
// when the file is missing.
constexpr char package_file[] = "zorbel_phones_firmware.conf";

// The block as the console prints it, through a command of the test's own.
std::string displayed() {
  static constexpr cli_command commands[] = {
      {.command = "test show firmwares",
       .usage = "",
       .run = [](cli_call& call) { firmwares_cli_display(call); }},
  };
  const cli_table registered(commands, nullptr);
  return halvoran::cli::execute("test show firmwares").output;
}

class firmware : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    use_package_directory(host_.folder().path());
  }
  void TearDown() override {
    firmwares_unload();
    phone_config_unload();
  }

  // Replaces the whole phone configuration and loads it. An empty directory leaves the setting out
  // altogether instead of writing it with no value. A failed ASSERT returns only from this helper,
  // not from the test that called it.
  void use_package_directory(const std::string& directory) {
    const std::string setting =
        directory.empty() ? "" : "firmware_package_directory = " + directory + "\n";
    host_.folder().write("res_zorbel_phone.conf", "[general]\n" + setting);
    ASSERT_EQ(load_phone_config(), 0);
  }

  // A missing package gives an empty string, so a failed lookup shows up as a plain mismatch and
  // not as a null dereference.
  std::string model_of(const char* name) {
    const auto package = phone_firmware_find(name);
    return package ? package->model : "";
  }

  rig::host host_;
};

TEST_F(firmware, sections_name_models_ignoring_case) {
  // [t21] and [T21] are one model, and the later section wins whole: its spelling becomes the
  // model, and the version 1.0 it doesn't repeat is lost. Keys ignore case too, and the unknown
  // key colour doesn't fail the load.
  host_.folder().write(package_file,
                       "[t21]\nversion = 1.0\nfile = old.rom\ncolour = red\n"
                       "[T42]\nVersion = 2.0\n"
                       "[T21]\nFILE = new.rom\n");
  ASSERT_EQ(firmwares_load(), 0);

  const auto t21 = phone_firmware_find("T21");
  ASSERT_TRUE(t21);
  EXPECT_EQ(t21->model, "T21");
  EXPECT_EQ(t21->version, "");  // The second section refilled the package.
  EXPECT_EQ(t21->file, "new.rom");
  EXPECT_EQ(phone_firmware_packages().size(), 2u);
  EXPECT_FALSE(phone_firmware_find(""));

  // The setting was written without a trailing slash, yet the displayed path has one.
  const std::string directory = host_.folder().path() + "/";
  EXPECT_EQ(displayed(),
            "--- Firmware Package Settings ---\n"
            "Phone Model: T21\nFirmware Version: \nPath: " +
                directory +
                "\nFilename: new.rom\n\n"
                "Phone Model: T42\nFirmware Version: 2.0\nPath: " +
                directory + "\nFilename: \n\n");
}

TEST_F(firmware, a_reload_drops_the_models_gone_from_the_file) {
  host_.folder().write(package_file, "[t21]\nversion = 1\n[t42]\nversion = 2\n");
  ASSERT_EQ(firmwares_load(), 0);
  // Held across the reload to show that t42 is refilled in place: the later lookup gives the same
  // package, and this handle reads version 3.
  const auto kept = phone_firmware_find("t42");

  host_.folder().write(package_file, "[t42]\nversion = 3\n[t54]\nversion = 4\n");
  EXPECT_EQ(firmwares_reload(), 0);
  EXPECT_FALSE(phone_firmware_find("t21"));
  EXPECT_EQ(phone_firmware_find("t42"), kept);
  EXPECT_EQ(kept->version, "3");
  // Found as T54, but the model keeps the file's own spelling.
  EXPECT_EQ(model_of("T54"), "t54");

  // With the file gone, the reload still returns 0, but it logs the path it tried and drops the
  // packages it had.
  std::remove((host_.folder().path() + "/" + package_file).c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(firmwares_reload(), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Could not load firmware package config file " + host_.folder().path() + "/" +
                     package_file + "\n"),
            log.npos)
      << log;
  EXPECT_TRUE(phone_firmware_packages().empty());
  EXPECT_EQ(displayed(), "");
}

TEST_F(firmware, no_package_directory_means_no_packages) {
  host_.folder().write(package_file, "[t21]\nversion = 1\n");
  // The package file stays in the folder, so the empty list comes from the absent setting and not
  // from an absent file.
  use_package_directory("");
  ASSERT_EQ(firmwares_load(), 0);
  EXPECT_TRUE(phone_firmware_packages().empty());
  EXPECT_EQ(firmwares_reload(), 0);
  EXPECT_TRUE(phone_firmware_packages().empty());
}

}  // namespace
}  // namespace zorbel
