// halvoran: the stand-in host in the foreground, or a console of one that runs.
//
//   halvoran -C DIR               runs on the files in DIR until SIGTERM or SIGINT
//   halvoran -C DIR -x COMMAND    runs one console command in that host
//   halvoran -C DIR -r            a console with completion and history
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "host/cli/client.h"
#include "host/common.h"
#include "host/config/host_settings.h"
#include "host/service.h"

namespace {

namespace fs = std::filesystem;

struct command_line {
  std::string directory;
  std::optional<std::string> command;  // -x
  bool console = false;                // -r
};

std::optional<command_line> parse(int argc, char** argv) {
  command_line parsed;
  for (int option; (option = getopt(argc, argv, "C:x:r")) != -1;) {
    if (option == 'C') parsed.directory = optarg;
    if (option == 'x') parsed.command = optarg;
    if (option == 'r') parsed.console = true;
    if (option == '?') return std::nullopt;
  }
  if (parsed.directory.empty() || optind != argc || (parsed.command && parsed.console)) {
    return std::nullopt;
  }
  return parsed;
}

// The modules lie in ../lib from the executable; none are loaded when there is no such folder.
std::string module_directory() {
  std::error_code failure;
  const fs::path executable = fs::read_symlink("/proc/self/exe", failure);
  if (failure) return "";
  const fs::path directory = (executable.parent_path() / ".." / "lib").lexically_normal();
  return fs::is_directory(directory, failure) ? directory.string() : "";
}

// What boots is told from the command line and halvoran.conf; false after one line on stderr.
bool prepare(const std::string& directory, halvoran::host_settings& settings) {
  std::error_code failure;
  const fs::path config_directory = fs::canonical(directory, failure);
  if (failure || !fs::is_directory(config_directory)) {
    std::fprintf(stderr, "No configuration folder '%s'\n", directory.c_str());
    return false;
  }
  settings.config_directory = config_directory.string();
  settings.var_directory = settings.config_directory + "/var";
  // What lies there is the host's own: stored sessions, keys, the console socket.
  if ((mkdir(settings.var_directory.c_str(), 0700) != 0 && errno != EEXIST) ||
      chmod(settings.var_directory.c_str(), 0700) != 0) {
    std::fprintf(stderr, "Unable to make the folder '%s'\n", settings.var_directory.c_str());
    return false;
  }
  settings.module_directory = module_directory();
  return halvoran::read_host_settings(settings);
}

int run_host(const std::string& directory) {
  // Every thread that boot starts inherits the mask, so that sigwait alone receives these.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  signal(SIGPIPE, SIG_IGN);

  halvoran::host_settings settings;
  if (!prepare(directory, settings)) return 1;
  if (!halvoran::boot(settings)) return 1;
  std::printf("Halvoran ready\n");
  std::fflush(stdout);

  int received = 0;
  while (sigwait(&stopping, &received) != 0) {
  }
  HLV_LOG(HLV_LOG_NOTICE, "Stopping on signal %d\n", received);
  halvoran::shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<command_line> parsed = parse(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "Usage: %s -C DIR [-x COMMAND | -r]\n", argv[0]);
    return 2;
  }
  if (!parsed->command && !parsed->console) return run_host(parsed->directory);

  std::error_code failure;
  const std::string var_directory =
      (fs::absolute(parsed->directory, failure) / "var").lexically_normal().string();
  if (parsed->command) return halvoran::cli::run_one_command(var_directory, *parsed->command);
  return halvoran::cli::run_console(var_directory);
}
