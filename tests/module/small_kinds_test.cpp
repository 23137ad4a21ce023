// Ringtones, firmware options, alerts and multicast pages: re-read whole by every pass, found by
// name ignoring case, and swept when their section goes.
#include <gtest/gtest.h>

#include "module/res_zorbel_phone.h"
#include "tests/rig/rig.h"
#include "users/phone_users/store.h"

namespace zorbel {
namespace {

constexpr char settings_file[] = "res_zorbel_phone.conf";

// Office and office differ only in case and so name one ringtone. The other sections each leave
// out, leave empty or misstate an option, to show what its field then holds.
constexpr char sections[] =
    "[general]\n"
    "[Office]\ntype = ringtone\nalias = Old\nfilename = old.wav\n"
    "[office]\ntype = ringtone\nfilename = new.wav\nvolume = 3\n"
    "[t4x]\ntype = firmware\nmodel = abc\npublic_firmware = maybe\n"
    "[paging]\ntype = multicastpage\naddress = 224.0.1.75\n"
    "[quiet]\ntype = multicastpage\ninterrupt =\n";

class small_kinds : public testing::Test {
 protected:
  // Standard error is captured around the load alone, so log_ holds the warnings of reading the
  // sections.
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    testing::internal::CaptureStderr();
    ASSERT_EQ(phone_users_load(settings_file), 0);
    log_ = testing::internal::GetCapturedStderr();
  }
  void TearDown() override { phone_users_unload(); }

  rig::host host_{{{settings_file, sections}}};
  std::string log_;
};

TEST_F(small_kinds, sections_apply_as_written_and_the_later_of_one_name_wins) {
  const ref<phone_ringtone> ringtone = phone_ringtone_find("OFFICE");
  ASSERT_TRUE(ringtone);
  // The first section's alias does not survive: the later section replaces the earlier one whole
  // instead of merging with it.
  EXPECT_EQ(ringtone->alias, "");
  EXPECT_EQ(ringtone->filename, "new.wav");
  EXPECT_FALSE(phone_ringtone_find("Off"));
  EXPECT_FALSE(phone_ringtone_find(""));
  EXPECT_NE(log_.find("Unknown ringtone option 'volume'"), std::string::npos);

  const ref<phone_firmware_opt> firmware = phone_firmware_opt_find("t4x");
  ASSERT_TRUE(firmware);
  EXPECT_EQ(firmware->model, "ABC");
  // The bad value is logged and the field stays false; the rest of the section still applies.
  EXPECT_FALSE(firmware->public_firmware);
  EXPECT_NE(log_.find("maybe is not a valid option for public_firmware. Value will be ignored."),
            std::string::npos);

  // An option left out gets the default "0", while one written with no value is kept as empty.
  EXPECT_EQ(phone_page_find("paging")->interrupt, "0");
  EXPECT_EQ(phone_page_find("quiet")->interrupt, "");
}

TEST_F(small_kinds, a_section_that_goes_is_swept_and_a_holder_still_reads_it) {
  // Taken before the reload, this reference keeps the ringtone alive after the sweep has removed
  // it from the lookup.
  const ref<phone_ringtone> held = phone_ringtone_find("office");
  host_.folder().write(settings_file, "[general]\n");
  ASSERT_EQ(phone_users_reload(settings_file), 0);
  EXPECT_FALSE(phone_ringtone_find("office"));
  EXPECT_FALSE(phone_page_find("paging"));
  EXPECT_EQ(held->filename, "new.wav");
}

}  // namespace
}  // namespace zorbel
