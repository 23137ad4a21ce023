// Translation tables: what becomes a table, the two console commands and their completion, and
// reloads that replace the set or keep it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/cli/registry.h"
#include "tests/rig/rig.h"
#include "users/phone_translation.h"

namespace zorbel {
namespace {

// The tests load this file, ask for its tables by name and through the console, then rewrite or
// remove it to see what a reload does to the set.
constexpr char settings_file[] = "res_zorbel_phone.conf";
// Only [folders] and [Family] become tables. [general] is left out although it has the type,
// [phone1] has another type and [untyped] has none. INBOX stands twice to show what happens to
// duplicates.
constexpr char tables[] =
    "[general]\ntype = translation\nx = y\n"
    "[folders]\ntype = translation\nINBOX = New\nOld = Saved\nINBOX = Again\n"
    "[Family]\ntype = translation\n"
    "[phone1]\ntype = phone\n"
    "[untyped]\nINBOX = New\n";

using halvoran::cli::execute;
using halvoran::cli::outcome;

class translations : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.booted()); }
  // Runs also after a test that has unloaded already or whose load failed, so the unload has to
  // bear both. The host is a member and is destroyed only after this.
  void TearDown() override { phone_translation_unload(); }

  rig::host host_{{{settings_file, tables}}};
};

TEST_F(translations, sections_of_type_translation_become_tables) {
  // The capture has to begin before the load, since the message comes during it.
  testing::internal::CaptureStderr();
  ASSERT_EQ(phone_translation_load(settings_file), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("No type set for translation table untyped\n"), log.npos) << log;

  // Names are found without regard to case, while the table keeps the spelling of its section.
  const auto folders = phone_get_translation_table("FOLDERS");
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->name, "folders");
  // A list of pairs in file order, so the second INBOX neither replaces the first nor disappears.
  EXPECT_EQ(folders->entries, (std::vector<std::pair<std::string, std::string>>{
                                  {"INBOX", "New"}, {"Old", "Saved"}, {"INBOX", "Again"}}));
  for (const char* absent : {"general", "phone1", "untyped", ""}) {
    EXPECT_FALSE(phone_get_translation_table(absent)) << absent;
  }
}

TEST_F(translations, the_console_lists_and_shows_tables) {
  ASSERT_EQ(phone_translation_load(settings_file), 0);
  EXPECT_EQ(execute("zorbel_phones show translations").output,
            "--- Translation tables ---\n    folders\n    Family\n");
  EXPECT_EQ(execute("zorbel_phones show translation Folders").output,
            "--- folders ---\n    INBOX ==> New\n    Old ==> Saved\n    INBOX ==> Again\n\n");
  EXPECT_EQ(execute("zorbel_phones show translation Nope").output, "Table Nope not found.\n");
  // An argument missing and an argument too many both give the usage.
  for (const char* line : {"zorbel_phones show translation", "zorbel_phones show translation a b",
                           "zorbel_phones show translations x"}) {
    EXPECT_EQ(execute(line).status, outcome::usage) << line;
  }
  // Completion ignores case as well: f offers both tables, FO only one.
  EXPECT_EQ(halvoran::cli::complete("zorbel_phones show translation f"),
            (std::vector<std::string>{"folders", "Family"}));
  EXPECT_EQ(halvoran::cli::complete("zorbel_phones show translation FO"),
            (std::vector<std::string>{"folders"}));

  phone_translation_unload();
  // The unload takes the commands away, so the line is unknown and does not give an empty list.
  EXPECT_EQ(execute("zorbel_phones show translations").status, outcome::unknown);
  EXPECT_FALSE(phone_get_translation_table("folders"));
}

TEST_F(translations, a_reload_replaces_the_set_or_keeps_it) {
  ASSERT_EQ(phone_translation_load(settings_file), 0);
  const auto held = phone_get_translation_table("folders");

  // The section header is not closed, so the file cannot be read and the old set stays in force.
  host_.folder().write(settings_file, "[general\n");
  EXPECT_EQ(phone_translation_reload(settings_file), -1);
  EXPECT_TRUE(phone_get_translation_table("folders"));
  std::remove((host_.folder().path() + "/" + settings_file).c_str());
  EXPECT_EQ(phone_translation_reload(settings_file), -1);
  EXPECT_TRUE(phone_get_translation_table("folders"));

  // A readable file without tables is no failure: the reload succeeds and leaves an empty set.
  host_.folder().write(settings_file, "[general]\n");
  EXPECT_EQ(phone_translation_reload(settings_file), 0);
  EXPECT_FALSE(phone_get_translation_table("folders"));
  EXPECT_EQ(execute("zorbel_phones show translations").output, "--- Translation tables ---\n");
  // A table that someone holds outlives its set.
  EXPECT_EQ(held->entries.front().second, "New");
}

// Each reader sees one whole set or the other, and a table it holds stays whole.
TEST_F(translations, lookups_and_listings_run_beside_reloads) {
  ASSERT_EQ(phone_translation_load(settings_file), 0);
  std::atomic<bool> done = false;
  std::thread reader([&] {
    while (!done) {
      const auto table = phone_get_translation_table("folders");
      // No table is a right answer too, while the set with only [other] is in force.
      if (table) {
        EXPECT_EQ(table->entries.size(), 3u);
      }
      const std::string shown = execute("zorbel_phones show translations").output;
      // A listing that stopped after folders would match neither ending.
      EXPECT_TRUE(shown.ends_with("    folders\n    Family\n") || shown.ends_with("    other\n"))
          << shown;
    }
  });
  for (int round = 0; round < 50; ++round) {
    // Even rounds bring in the set with only [other], odd ones the first set, so each reload
    // changes what the reader can see.
    host_.folder().write(settings_file, round % 2 ? tables : "[other]\ntype = translation\n");
    EXPECT_EQ(phone_translation_reload(settings_file), 0);
  }
  // Set after the last reload, so the reader keeps going until then. The join has to come before
  // TearDown unloads the tables.
  done = true;
  reader.join();
}

TEST_F(translations, a_missing_file_fails_the_load) {
  std::remove((host_.folder().path() + "/" + settings_file).c_str());
  EXPECT_EQ(phone_translation_load(settings_file), -1);
  // A failed first load leaves no commands behind, while a failed reload keeps everything as it
  // was.
  EXPECT_EQ(execute("zorbel_phones show translations").status, outcome::unknown);
}

}  // namespace
}  // namespace zorbel
