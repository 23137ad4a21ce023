#include "bench/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {
namespace {

using clock_type = std::chrono::steady_clock;

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts `arguments` with its standard output and error in those files; -1 when it cannot.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& out,
            const std::string& err) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& each : arguments) argv.push_back(const_cast<char*>(each.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // A driver that is stopped takes its host with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = open("/dev/null", O_RDONLY);
    const int out_file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(out_file, 1);
    dup2(err_file, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status, or 128 plus the signal; -1 while it runs when not `blocking`.
int reap(pid_t pid, bool blocking) {
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid, &status, blocking ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (got == 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A field of /proc/PID/status in kB, as bytes.
long status_bytes(const std::string& status, const std::string& name) {
  const size_t at = status.find("\n" + name + ":");
  return at == std::string::npos ? 0 : std::stol(status.substr(at + name.size() + 2)) * 1024;
}

}  // namespace

host_process::host_process(const std::string& binary, const std::string& folder,
                           std::chrono::seconds limit)
    : binary_(binary), folder_(folder) {
  const auto started = clock_type::now();
  const std::string out = folder + "/host.out";
  pid_ = spawn({binary, "-C", folder}, out, folder + "/host.log");
  if (pid_ < 0) throw std::runtime_error("cannot start " + binary);
  while (file_text(out).find("Halvoran ready\n") == std::string::npos) {
    const int ended = reap(pid_, false);
    if (ended >= 0 || clock_type::now() - started > limit) {
      if (ended < 0) kill(pid_, SIGKILL), reap(pid_, true);
      pid_ = -1;
      throw std::runtime_error("the host did not get ready; see " + folder + "/host.log");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  boot_time_ = clock_type::now() - started;
}

host_process::~host_process() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  const auto until = clock_type::now() + std::chrono::seconds(30);
  while (reap(pid_, false) < 0) {
    if (clock_type::now() > until) {
      kill(pid_, SIGKILL);
      reap(pid_, true);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

double host_process::cpu_seconds() const {
  // The command's name may hold blanks; the fields counted from its closing parenthesis do not.
  const std::string stat = file_text("/proc/" + std::to_string(pid_) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

memory host_process::memory_now() const {
  const std::string status = file_text("/proc/" + std::to_string(pid_) + "/status");
  return {status_bytes(status, "VmRSS"), status_bytes(status, "VmHWM")};
}

void host_process::reset_peak() const {
  std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5";
}

bool host_process::command(const std::string& text) const {
  const pid_t child = spawn({binary_, "-C", folder_, "-x", text}, folder_ + "/command.out",
                            folder_ + "/command.err");
  return child > 0 && reap(child, true) == 0;
}

}  // namespace bench
