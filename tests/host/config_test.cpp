// Configuration files: sections and variables in order, comments, malformed lines, and hooks.
#include "halvoran/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "support/config.h"
#include "tests/rig/rig.h"

namespace {

using support::config;

// The defaulted comparison includes the line, so a right value reported at a wrong line fails the
// test too.
struct name_value {
  std::string section, name, value;
  int line;
  bool operator==(const name_value&) const = default;
};

// Flattens the file into one list, in which a section without variables leaves no trace.
std::vector<name_value> everything(const config& loaded) {
  std::vector<name_value> found;
  for (const support::section section : loaded.sections()) {
    for (const hlv_variable& each : section.variables()) {
      found.push_back({section.name(), each.name, each.value, each.lineno});
    }
  }
  return found;
}

TEST(config, ReadsSectionsAndVariablesInFileOrder) {
  const rig::scratch_folder folder;
  folder.write("sample.conf",
               "; a comment line\n"
               "\n"
               "[general]   \n"
               "  context = from-phones ; trailing comment\n"
               "secret=semi\\;colon;comment\n"
               "exten => 100,1,Hangup()\n"
               "[ alice ]\n"
               "empty =\n"
               "[General]\n"
               "again = yes\n");
  const config loaded = config::load(folder.path() + "/sample.conf", "sample");
  ASSERT_TRUE(loaded);
  // Line numbers start at 1 and count comments, blank lines and section headers, hence 4 for the
  // first variable. The escaped semicolon stays in the value and the bare one after it starts a
  // comment. "[General]" keeps its case and stays apart from "[general]".
  const std::vector<name_value> expected = {
      {"general", "context", "from-phones", 4},  {"general", "secret", "semi;colon", 5},
      {"general", "exten", "100,1,Hangup()", 6}, {"alice", "empty", "", 8},
      {"General", "again", "yes", 10},
  };
  EXPECT_EQ(everything(loaded), expected);

  // Sections of one name, ignoring case, in order.
  std::vector<std::string> named;
  for (const support::section each : loaded.sections_named("GENERAL")) named.push_back(each.name());
  EXPECT_EQ(named, (std::vector<std::string>{"general", "General"}));
  EXPECT_EQ(hlv_category_get(nullptr, "general"), nullptr);
  // A missing file is told apart from a malformed one: the load gives null, not
  // HLV_CONFIG_INVALID.
  EXPECT_FALSE(config::load(folder.path() + "/missing.conf", "sample").invalid());
  EXPECT_EQ(hlv_config_load2((folder.path() + "/missing.conf").c_str(), "sample", 0), nullptr);
}

TEST(config, AMalformedFileIsNamedWithItsLine) {
  const struct {
    const char* text;
    int line;
  } cases[] = {
      {"key = value\n", 1},
      {"[general]\nok = 1\nno equals sign\n", 3},
      {"[general]\n\n[unclosed\n", 3},
      {"[general]\n= no name\n", 2},
      {"[general] extra\n", 1},
  };
  const rig::scratch_folder folder;
  for (const auto& each : cases) {
    folder.write("bad.conf", each.text);
    testing::internal::CaptureStderr();
    hlv_config* const loaded = hlv_config_load2((folder.path() + "/bad.conf").c_str(), "sample", 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, HLV_CONFIG_INVALID) << each.text;
    // The pointer here is the HLV_CONFIG_INVALID marker rather than a configuration, so the
    // destroy call has to accept it.
    hlv_config_destroy(loaded);
    EXPECT_NE(log.find("bad.conf line " + std::to_string(each.line)), std::string::npos) << log;
    // One newline in the captured log means that one fault is reported in a single line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

// What the hooks of the test saw.
std::atomic<int> hook_calls{0};
// -1 stands for a hook that was given no configuration; 0 would be a configuration without
// sections.
std::atomic<int> hook_sections{-1};

int counting_hook(hlv_config* given) {
  ++hook_calls;
  const config owned(given);  // The hook owns its copy.
  int sections = 0;
  for ([[maybe_unused]] const support::section each : owned.sections()) ++sections;
  hook_sections = given ? sections : -1;
  return 0;
}

TEST(config, HooksRunWhenTheirModuleLoadsTheirFile) {
  const rig::host host({{"users.conf", "[alice]\nsecret = 1\n[bob]\n"}});
  ASSERT_TRUE(host.booted());
  // The counters are globals, so a repeated run of this test in one process would otherwise start
  // from the old count.
  hook_calls = 0;
  ASSERT_EQ(hlv_config_hook_register("sample", "users.conf", "chan_sip", counting_hook), 0);

  // Another module's load of the same file runs no hook.
  config::load("users.conf", "res_other");
  EXPECT_EQ(hook_calls, 0);

  const config loaded = config::load("users.conf", "chan_sip");
  EXPECT_TRUE(loaded);
  EXPECT_EQ(hook_calls, 1);
  // "[bob]" counts although it holds no variables.
  EXPECT_EQ(hook_sections, 2);

  // "broken" has no equals sign, so the load is invalid and the hook is not called: the count
  // stays at 1.
  host.folder().write("users.conf", "[alice]\nbroken\n");
  EXPECT_TRUE(config::load("users.conf", "chan_sip").invalid());
  EXPECT_EQ(hook_calls, 1);

  // A file that is gone, unlike a malformed one, does reach the hook, with a null configuration:
  // the count rises to 2 and the sections become -1.
  std::filesystem::remove(host.folder().path() + "/users.conf");
  config::load("users.conf", "chan_sip");
  EXPECT_EQ(hook_calls, 2);
  EXPECT_EQ(hook_sections, -1);

  hlv_config_hook_unregister("sample");
  config::load("users.conf", "chan_sip");
  EXPECT_EQ(hook_calls, 2);
}

TEST(config, TrueAndFalseWords) {
  // hlv_false is not the negation of hlv_true: "maybe" and the empty text are neither. The whole
  // text has to match, so "yes please" is not true.
  const struct {
    const char* text;
    int yes, no;
  } cases[] = {
      {"yes", 1, 0}, {"TRUE", 1, 0}, {"y", 1, 0},     {"t", 1, 0}, {"1", 1, 0},
      {"On", 1, 0},  {"no", 0, 1},   {"False", 0, 1}, {"n", 0, 1}, {"f", 0, 1},
      {"0", 0, 1},   {"OFF", 0, 1},  {"maybe", 0, 0}, {"", 0, 0},  {"yes please", 0, 0},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(hlv_true(each.text), each.yes) << each.text;
    EXPECT_EQ(hlv_false(each.text), each.no) << each.text;
  }
}

}  // namespace
