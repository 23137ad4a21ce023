// The halvoran binary from outside: booting on a folder, -x and -r against it, signals, and a bad
// halvoran.conf.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace {

struct running_host {
  explicit running_host(const rig::scratch_folder& folder)
      : directory(folder.path()), process({HALVORAN_BINARY, "-C", directory}) {}

  // Starts a second process of the same binary that passes the command to the host running on this
  // directory, then returns its status and output.
  rig::finished x(const std::string& command) const {
    return rig::run({HALVORAN_BINARY, "-C", directory, "-x", command});
  }

  // Must stay declared before process: members are initialised in declaration order, and the
  // command line of process reads directory.
  std::string directory;
  rig::child process;
};

mode_t mode_of(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  // The mask drops the file type bits that st_mode also carries; with them a directory would never
  // compare equal to 0700.
  return status.st_mode & 07777;
}

TEST(halvoran, RunsCommandsFromConsolesAndStopsOnASignal) {
  for (const int signal : {SIGTERM, SIGINT}) {
    const rig::scratch_folder folder;
    folder.write("halvoran.conf", "[listen]\n[manager]\nusername = admin\n");
    running_host host(folder);
    ASSERT_TRUE(host.process.wait_for_line("Halvoran ready")) << host.process.err();
    // The test wrote only halvoran.conf, so the host itself created var and the control socket,
    // both closed to other users.
    EXPECT_EQ(mode_of(folder.path() + "/var"), 0700u);
    EXPECT_EQ(mode_of(folder.path() + "/var/halvoran.ctl"), 0600u);

    const rig::finished help = host.x("help");
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"module show", "module load", "config reload", "core set debug"}) {
      EXPECT_NE(help.out.find(command), std::string::npos) << help.out;
    }
    EXPECT_EQ(host.x("core set verbose 3").out, "Core verbose is now 3\n");
    EXPECT_EQ(host.x("config reload").status, 0);

    const rig::finished unknown = host.x("no such command");
    EXPECT_NE(unknown.status, 0);
    EXPECT_NE(unknown.out.find("No such command"), std::string::npos);
    // The command exists but lacks its argument, so the answer is its usage line rather than "No
    // such command".
    const rig::finished usage = host.x("core set debug");
    EXPECT_NE(usage.status, 0);
    EXPECT_NE(usage.out.find("Usage: core set debug"), std::string::npos) << usage.out;
    EXPECT_NE(host.x("module unload not_loaded").status, 0);

    // The second argument is the console's standard input. Its "exit" ends the console alone: the
    // host is still there to be stopped below, and must then exit with status 0.
    const rig::finished console =
        rig::run({HALVORAN_BINARY, "-C", folder.path(), "-r"}, "module show\nexit\n");
    EXPECT_EQ(console.status, 0) << console.err;
    EXPECT_NE(console.out.find("modules running"), std::string::npos) << console.out;

    EXPECT_EQ(host.process.stop(signal), 0) << host.process.err();
  }
}

TEST(halvoran, AConsoleWithoutAHostFails) {
  const rig::scratch_folder folder;
  const rig::finished result = rig::run({HALVORAN_BINARY, "-C", folder.path(), "-x", "help"});
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err, "");
}

TEST(halvoran, ABadSettingsFileIsOneLineAndAFailure) {
  const struct {
    const char* text;  // Null for a missing file.
    const char* said;
  } cases[] = {
      {nullptr, "halvoran.conf"},
      {"[listen\n", "line 1"},
      {"[listen]\nsip = 127.0.0.1:5060\npjsip\n", "line 3"},
      {"[listen]\nsip = 127.0.0.1\n", "line 2"},
      {"[listen]\nsip = 127.0.0.1:70000\n", "line 2"},
      {"[listen]\nhttp = 127.0.0.1:8080\n", "line 2"},
      {"secret = s3cr3t\n", "line 1"},
  };
  for (const auto& each : cases) {
    const rig::scratch_folder folder;
    if (each.text) folder.write("halvoran.conf", each.text);
    const rig::finished result = rig::run({HALVORAN_BINARY, "-C", folder.path()});
    EXPECT_NE(result.status, 0) << each.said;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(each.said), std::string::npos) << result.err;
    // The error for a misplaced secret names the line but must not repeat its value, which could
    // end up in a log.
    EXPECT_EQ(result.err.find("s3cr3t"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Halvoran ready"), std::string::npos);
  }
}

}  // namespace
