// Applications: the five kinds and their options, what a re-read keeps and what it drops, kinds
// that change, refused setups, and the phone's applications of one kind.
#include "users/phone_users/application.h"

#include <gtest/gtest.h>

#include "tests/rig/rig.h"
#include "users/phone_translation.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// Reads configuration text into application records, often twice in one test, and checks what each
// read leaves. Each test hands text to pass(), which marks, reads and sweeps the applications in
// the shared container, then inspects the outcome through settings_of(), lookups by name and the
// returned log. Records live on between passes of the same test, which is what makes the second
// one a re-read. The container must be created before the first pass and is released after each
// test.
constexpr char settings_file[] = "res_zorbel_phone.conf";

class applications : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    phone_applications_container().create(257);
  }
  // The container and the translation tables are reached through free functions, not fixture
  // members, so they are emptied here to keep one test's records from the next. host_ is destroyed
  // only after this, with the fixture.
  void TearDown() override {
    phone_applications_container().release();
    phone_translation_unload();
  }

  // What a pass does to applications: mark all, read every application section, sweep. Returns
  // the log.
  std::string pass(const std::string& text) {
    host_.folder().write(settings_file, text);
    const config file = config::load(settings_file, phone_module_name);
    EXPECT_TRUE(file);
    // Capturing begins after the file is loaded, so the log holds what processing and sweeping
    // say, not what loading says.
    testing::internal::CaptureStderr();
    // Marking comes before reading: a section that is read again rescues its application, and one
    // whose section is gone is dropped by the sweep below. Marking after reading would lose that
    // difference.
    for (const auto& application : phone_applications_container().all()) {
      const object_lock lock(*application);
      application->delme = true;
    }
    for (const section& each : file.sections()) {
      // Sections of other types, such as general or translation, are passed over.
      if (iequals(each.value("type"), "application")) phone_application_process_section(each);
    }
    for (const auto& application : phone_applications_container().all()) {
      if (phone_application_delme_cb(*application)) {
        phone_applications_container().unlink(*application);
      }
    }
    return testing::internal::GetCapturedStderr();
  }

  // Returns a copy made under the lock, so a test can look at it after the lock is gone. A missing
  // application or one of another kind is reported as a failure and yields default settings, which
  // lets the test go on without a null pointer.
  template <class Settings>
  Settings settings_of(const char* name) {
    const auto application = phone_application_find(name);
    if (!application) {
      ADD_FAILURE() << name << " is missing";
      return {};
    }
    const object_lock lock(*application);
    const Settings* const settings = application->settings_as<Settings>();
    if (!settings) ADD_FAILURE() << name << " is of kind " << application->type;
    return settings ? *settings : Settings{};
  }

  // Starts with a file that has no applications; each pass() then overwrites it.
  rig::host host_{{{settings_file, "[general]\n"}}};
};

TEST_F(applications, each_kind_reads_its_options) {
  const std::string log = pass(
      "[q]\ntype = application\napplication = Queue\nqueue = sales\npermissions = Overview\n"
      "member = no\nbogus = 1\n"
      "[plain]\ntype = application\napplication = queue\n"
      "[s]\ntype = application\napplication = STATUS\nstatus = away\nsubstatus = lunch\n"
      "substatus =\nsend486 = yes\n"
      "[p]\ntype = application\napplication = parking\nparkinglot =  lot1 , lot2,,\n"
      "parkinglot = lot3\n"
      "[c]\ntype = application\napplication = custom\nname = Weather\nmd5sum = abc\n"
      "autostart = yes\ncolor = blue\n");

  // Section q is found as Q, and the kinds Queue and STATUS are accepted too: names and kinds are
  // compared without regard to case.
  const auto queue = settings_of<phone_application_queue>("Q");
  EXPECT_EQ(queue.queue, "sales");
  EXPECT_EQ(queue.permission, 1);
  EXPECT_FALSE(queue.member);
  // An unknown option is logged but does not cost the queue its other settings.
  EXPECT_NE(log.find("Unknown application option 'bogus'\n"), log.npos) << log;
  // Sets no options, so this shows the defaults: a member, with permission 0.
  const auto plain = settings_of<phone_application_queue>("plain");
  EXPECT_TRUE(plain.member);
  EXPECT_EQ(plain.permission, 0);

  const auto status = settings_of<phone_application_status>("s");
  EXPECT_EQ(status.status, 3);
  EXPECT_EQ(status.send486, 2);
  // The empty substatus line counts as an entry of its own, so two lines give two entries.
  EXPECT_EQ(status.substatus, (std::vector<std::string>{"lunch", ""}));

  // Each line is split at commas, trimmed, and added to the list. The first line gives lot1, lot2
  // and two empty pieces from the trailing commas; the second adds lot3.
  EXPECT_EQ(settings_of<phone_application_parking>("p").parkinglots,
            (std::vector<std::string>{"lot1", "lot2", "", "", "lot3"}));

  const auto custom = settings_of<phone_application_custom>("c");
  EXPECT_EQ(custom.name, "Weather");
  EXPECT_EQ(custom.md5, "abc");
  EXPECT_TRUE(custom.autostart);
  // Options the custom kind does not know are collected as pairs, in contrast to the queue's
  // bogus. Those it does know, and type and application, stay out of the list.
  EXPECT_EQ(custom.options, (std::vector<std::pair<std::string, std::string>>{{"color", "blue"}}));
}

TEST_F(applications, a_re_read_keeps_what_its_kind_keeps) {
  pass(
      "[q]\ntype = application\napplication = queue\nqueue = sales\nlocation = desk\n"
      "[s]\ntype = application\napplication = status\nstatus = dnd\nsubstatus = x\n"
      "send486 = no\n"
      "[p]\ntype = application\napplication = parking\nparkinglot = lot1\n"
      "[c]\ntype = application\napplication = custom\nname = W\nautostart = yes\ncolor = blue\n"
      "[gone]\ntype = application\napplication = queue\n");
  // Compared with a second lookup after the re-read, this shows that the record is filled anew in
  // place and not replaced.
  const auto kept = phone_application_find("q");
  // Leaves out most options on purpose. Single values such as location, status and name stay from
  // the first pass, while lists (substatus, parking lots, custom options) start empty and
  // autostart goes back to false.
  pass(
      "[q]\ntype = application\napplication = queue\nqueue = support\n"
      "[s]\ntype = application\napplication = status\n"
      "[p]\ntype = application\napplication = parking\n"
      "[c]\ntype = application\napplication = custom\n");

  EXPECT_EQ(phone_application_find("q"), kept);
  const auto queue = settings_of<phone_application_queue>("q");
  EXPECT_EQ(queue.queue, "support");
  EXPECT_EQ(queue.location, "desk");
  const auto status = settings_of<phone_application_status>("s");
  // The second section sets no status, yet setup succeeds because the 6 that dnd gave is still
  // there.
  EXPECT_EQ(status.status, 6);
  EXPECT_EQ(status.send486, 0);
  EXPECT_TRUE(status.substatus.empty());
  EXPECT_TRUE(settings_of<phone_application_parking>("p").parkinglots.empty());
  const auto custom = settings_of<phone_application_custom>("c");
  EXPECT_EQ(custom.name, "W");
  EXPECT_FALSE(custom.autostart);
  EXPECT_TRUE(custom.options.empty());
  EXPECT_FALSE(phone_application_find("gone"));
}

TEST_F(applications, refused_sections_and_values_are_logged) {
  const std::string log = pass(
      "[none]\ntype = application\n"
      "[odd]\ntype = application\napplication = radio\n"
      "[nostatus]\ntype = application\napplication = status\nstatus = bogus\n"
      "[s]\ntype = application\napplication = status\nstatus = away\nstatus = bogus\n"
      "send486 = maybe\n"
      "[q]\ntype = application\napplication = queue\npermission = admin\n");
  constexpr char send486_warning[] =
      "Attempted to use send486 option with non true/false value 'maybe'. Ignoring attribute.\n";
  // Each line is looked for by itself, so their order in the log is free. One bad status value
  // accounts for two of them: it is reported as no valid state and then as an unknown option.
  for (const char* line :
       {"No application type set for none\n", "Unknown application type 'radio' set for odd\n",
        "Status 'bogus' is not a valid presence state.\n", "Unknown application option 'status'\n",
        "Status Application 'nostatus' did not set a valid status.\n",
        "Application setup failed for nostatus.\n", send486_warning,
        "Unknown permission 'admin'\n"}) {
    EXPECT_NE(log.find(line), log.npos) << line << "\n" << log;
  }
  // These have no kind, an unknown kind, or no valid status, and none is left in the container. A
  // bad value in an otherwise complete section, as in s and q, is only ignored.
  for (const char* name : {"none", "odd", "nostatus"}) EXPECT_FALSE(phone_application_find(name));
  const auto status = settings_of<phone_application_status>("s");
  // The bogus second status does not overwrite the 3 that away set.
  EXPECT_EQ(status.status, 3);
  EXPECT_EQ(status.send486, 0);
  EXPECT_EQ(settings_of<phone_application_queue>("q").permission, 0);
}

TEST_F(applications, a_changed_kind_gets_a_fresh_record) {
  pass("[a]\ntype = application\napplication = status\nstatus = away\nsubstatus = x\n");
  pass("[a]\ntype = application\napplication = queue\nqueue = sales\n");
  const auto queue = settings_of<phone_application_queue>("a");
  EXPECT_EQ(queue.queue, "sales");
  // The section does not mention member, so true is the default of a newly made queue record.
  EXPECT_TRUE(queue.member);

  // A new kind whose setup fails leaves nothing of the old one behind.
  pass("[a]\ntype = application\napplication = status\n");
  EXPECT_FALSE(phone_application_find("a"));
}

TEST_F(applications, names_are_cut_and_lists_ignore_case) {
  const std::string long_name(100, 'n');
  pass("[" + long_name + "]\ntype = application\napplication = queue\n" +
       "[lot1]\ntype = application\napplication = parking\nparkinglot = 700\n"
       "[lot2]\ntype = application\napplication = parking\nparkinglot = 800\n"
       "[sales]\ntype = application\napplication = queue\n");
  // A name is cut to 79 characters when stored, but a lookup does not cut its argument: all 100
  // characters find nothing, the first 79 do.
  EXPECT_FALSE(phone_application_find(long_name));
  EXPECT_TRUE(phone_application_find(long_name.substr(0, 79)));

  phone_user user;
  // Lot1 and lot1 name the same application, which must come back once, and missing is skipped.
  // lot2 is a parking application too, but the user does not list it, so the result has one entry.
  user.applications = {"Lot1", "SALES", "missing", "lot1"};
  const auto parking = phone_application_list_get_type(user, application_parking);
  ASSERT_EQ(parking.size(), 1u);
  // The name comes from the configuration section, not from the user's spelling.
  EXPECT_EQ(parking[0]->name, "lot1");
  EXPECT_EQ(phone_application_list_get_type(user, application_queue).size(), 1u);
  EXPECT_TRUE(phone_application_list_get_type(user, application_status).empty());
}

TEST_F(applications, voicemail_holds_its_translation_table) {
  // The table must be loaded before pass(), which overwrites this same file with text that has no
  // translation section.
  host_.folder().write(settings_file, "[folders]\ntype = translation\nINBOX = New\n");
  ASSERT_EQ(phone_translation_load(settings_file), 0);
  const std::string log = pass(
      "[vm]\ntype = application\napplication = voicemail\ntranslation = FOLDERS\n"
      "require_password = yes\n"
      "[vm2]\ntype = application\napplication = voicemail\ntranslation = nope\n");
  const auto voicemail = settings_of<phone_application_voicemail>("vm");
  ASSERT_TRUE(voicemail.translation);
  EXPECT_EQ(voicemail.translation->name, "folders");
  EXPECT_EQ(voicemail.require_password, 1);
  // An unknown table is logged and leaves translation empty, but the voicemail application itself
  // is kept.
  EXPECT_FALSE(settings_of<phone_application_voicemail>("vm2").translation);
  EXPECT_NE(log.find("Unknown translation table nope\n"), log.npos) << log;
}

}  // namespace
}  // namespace zorbel
