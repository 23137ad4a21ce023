// The host under load: the halvoran binary started on an office folder, its readings from /proc,
// and its console commands. One thread drives a host_process; the readings may come from any.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace bench {

// What the kernel says of the host's memory, in bytes.
struct memory {
  long resident = 0;  // VmRSS
  long peak = 0;      // VmHWM: the most resident since start or the last reset_peak
};

class host_process {
 public:
  // Starts `binary -C folder`, its output in host.out and host.log of the folder, and waits until
  // it prints that it is ready. Throws when it ends or `limit` passes first.
  host_process(const std::string& binary, const std::string& folder, std::chrono::seconds limit);
  host_process(const host_process&) = delete;
  host_process& operator=(const host_process&) = delete;
  // Stops it with SIGTERM, and SIGKILL when that takes too long.
  ~host_process();

  // How long from start until ready.
  std::chrono::duration<double> boot_time() const { return boot_time_; }
  // User and system CPU time that it used so far, in seconds.
  double cpu_seconds() const;
  memory memory_now() const;
  // Lets the next `memory_now().peak` count from now.
  void reset_peak() const;
  // Runs one console command in the host; true when it succeeded. Waits until it is done.
  bool command(const std::string& text) const;

 private:
  std::string binary_;
  std::string folder_;
  pid_t pid_ = -1;
  std::chrono::duration<double> boot_time_{};
};

}  // namespace bench
