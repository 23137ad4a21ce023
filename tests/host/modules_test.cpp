// The module loader on sample modules: load order, declining and failing, symbols that one module
// exports to another, use counts, and libraries that really close.
#include "host/modules.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "halvoran/module.h"
#include "halvoran/options.h"
#include "host/cli/registry.h"
#include "tests/rig/rig.h"

namespace {

using halvoran::cli::outcome;

// SAMPLE_MODULES is a string literal supplied by the build; making it a std::string first allows
// the joining with +.
std::string library(const std::string& name) {
  return std::string(SAMPLE_MODULES) + "/" + name + ".so";
}

// Whether the library is mapped in this process.
bool mapped(const std::string& name) {
  // RTLD_NOLOAD never loads anything: it gives a handle only if the library is already in the
  // process. That handle counts as one more reference, so it must be closed again or the check
  // itself would keep the library mapped.
  void* const handle = dlopen(library(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Sample modules leave lines in an events file in the host's folder, and tests read the order of
// loading and unloading from it. The host is optional so that a test decides when it starts and
// can destroy it to watch the shutdown.
class modules_test : public testing::Test {
 protected:
  void boot() {
    halvoran::host_settings settings;
    settings.module_directory = SAMPLE_MODULES;
    host_.emplace(std::initializer_list<std::pair<std::string, std::string>>{}, settings);
    ASSERT_TRUE(host_->booted());
  }

  // The lines of var/events, such as "load mod_a_late".
  std::vector<std::string> events() const {
    std::ifstream file(host_->folder().path() + "/var/events");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // A missing line gives lines.size(), which is larger than any real position.
  static size_t position(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
  }

  std::optional<rig::host> host_;
};

TEST_F(modules_test, LoadsInPriorityOrderAndAfterTheModulesWhoseSymbolsTheyNeed) {
  boot();
  const std::vector<std::string> loaded = events();
  // Lower priorities first; a module without one after those with one.
  EXPECT_LT(position(loaded, "load mod_b_early"), position(loaded, "load mod_a_late"));
  EXPECT_LT(position(loaded, "load mod_a_late"), position(loaded, "load mod_x_provider"));
  // The consumer sorts before its provider, yet could only open and load after it.
  EXPECT_LT(position(loaded, "load mod_x_provider"), position(loaded, "load mod_c_consumer"));
  // This closes the chain of comparisons above. A missing line would also pass as the larger side
  // of a comparison, but with the consumer known to be present, each of the others, having a
  // smaller position, must be present too.
  ASSERT_LT(position(loaded, "load mod_c_consumer"), loaded.size());

  EXPECT_TRUE(hlv_options() & HLV_OPT_FULLY_BOOTED);
  // Names are accepted with and without ".so".
  for (const char* running : {"mod_a_late.so", "mod_b_early", "mod_c_consumer", "mod_x_provider"}) {
    EXPECT_EQ(hlv_module_check(running), 1) << running;
  }
  // Declining and failing both close the library; only failing is an error.
  for (const char* closed : {"mod_declines", "mod_fails"}) {
    EXPECT_EQ(hlv_module_check(closed), 0) << closed;
    EXPECT_FALSE(mapped(closed)) << closed;
  }
  const auto shown = halvoran::cli::execute("module show");
  EXPECT_NE(shown.output.find("Declined"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("Failed"), std::string::npos) << shown.output;

  // Destroying the host shuts it down, which has to clear the flag again.
  host_.reset();
  EXPECT_FALSE(hlv_options() & HLV_OPT_FULLY_BOOTED);
}

TEST_F(modules_test, UnloadsInTheReverseOrderOfLoading) {
  boot();
  // Copied now because host_ is empty after the reset, and the unload lines are only written while
  // the host goes down.
  const std::string folder = host_->folder().path();
  host_.reset();
  std::ifstream file(folder + "/var/events");
  std::vector<std::string> loads, unloads;
  for (std::string line; std::getline(file, line);) {
    // The prefixes are 5 and 7 characters long, so "load mod_a_late" leaves "mod_a_late". An
    // "unload" line does not start with "load " and cannot land in both lists.
    if (line.starts_with("load ")) loads.push_back(line.substr(5));
    if (line.starts_with("unload ")) unloads.push_back(line.substr(7));
  }
  // These two write a load line but never count as running, so no unload line is expected for
  // them.
  std::erase_if(
      loads, [](const std::string& name) { return name == "mod_declines" || name == "mod_fails"; });
  std::reverse(loads.begin(), loads.end());
  EXPECT_EQ(unloads, loads);
  for (const char* name : {"mod_a_late", "mod_b_early", "mod_c_consumer", "mod_x_provider"}) {
    EXPECT_FALSE(mapped(name)) << name;
  }
}

TEST_F(modules_test, AModuleInUseStaysUntilReleasedAndThenReallyCloses) {
  boot();
  // The sample command keeps the module in use until "release", and the unload below is refused
  // for that reason.
  ASSERT_EQ(halvoran::cli::execute("sample mod_a_late hold").status, outcome::success);

  const auto refused = halvoran::cli::execute("module unload mod_a_late");
  EXPECT_EQ(refused.status, outcome::failure);
  EXPECT_NE(refused.output.find("in use"), std::string::npos) << refused.output;
  EXPECT_EQ(hlv_module_check("mod_a_late.so"), 1);
  EXPECT_TRUE(mapped("mod_a_late"));

  ASSERT_EQ(halvoran::cli::execute("sample mod_a_late release").status, outcome::success);
  EXPECT_EQ(halvoran::cli::execute("module unload mod_a_late.so").status, outcome::success);
  EXPECT_EQ(hlv_module_check("mod_a_late.so"), 0);
  // Being gone from the module list is not enough: the library itself must have left the process.
  EXPECT_FALSE(mapped("mod_a_late"));
  // Its commands went with it.
  EXPECT_EQ(halvoran::cli::execute("sample mod_a_late hold").status, outcome::unknown);

  EXPECT_EQ(halvoran::cli::execute("module load mod_a_late").status, outcome::success);
  EXPECT_EQ(hlv_module_check("mod_a_late"), 1);
  EXPECT_EQ(halvoran::cli::execute("module reload mod_a_late").status, outcome::success);
  EXPECT_EQ(hlv_module_check("mod_a_late"), 1);

  const auto events_now = events();
  // One load at boot, one by "module load" and one by "module reload", which therefore runs the
  // module's load again.
  EXPECT_EQ(std::count(events_now.begin(), events_now.end(), "load mod_a_late"), 3);
  EXPECT_EQ(halvoran::cli::execute("module load no_such_module").status, outcome::failure);
  // The module failed to load at boot, so there is nothing to unload.
  EXPECT_EQ(halvoran::cli::execute("module unload mod_fails").status, outcome::failure);
}

TEST_F(modules_test, BuiltInNamesRunWhileTheirFamilySaysSo) {
  // No host is booted here. The name has no sample library behind it, and its state comes only
  // from set_builtin_module_running(), again with or without ".so".
  EXPECT_EQ(hlv_module_check("res_sample_builtin.so"), 0);
  halvoran::set_builtin_module_running("res_sample_builtin.so", true);
  EXPECT_EQ(hlv_module_check("res_sample_builtin"), 1);
  // Also puts the state back, so that it does not carry over into other tests in the process.
  halvoran::set_builtin_module_running("res_sample_builtin.so", false);
  EXPECT_EQ(hlv_module_check("res_sample_builtin.so"), 0);
}

}  // namespace
