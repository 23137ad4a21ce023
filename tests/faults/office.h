// What the fault tests share: a small office (phones p0, p1, … each with a line) served by the
// real binary in a folder of its own, the steps by which a simulated phone is provisioned, and the
// host's peak memory as the system reports it. One thread drives an office; one thread a phone.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/phone/device.h"
#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace faults {

inline const phone::authority& trusted() {
  static const phone::authority made("Fault Test Authority", 1024);
  return made;
}

// The identity of phone `which`, made once for all tests of the run: keys take a while. Each call
// gives its own handle to the same key. Any thread.
inline phone::identity identity_of(int which) {
  static std::mutex lock;
  static std::vector<phone::identity> made;
  const std::scoped_lock hold(lock);
  while (static_cast<int>(made.size()) <= which) {
    made.push_back(trusted().issue(phone::random_mac(), {.bits = 1024}));
  }
  return phone::copy_of(made[which]);
}

inline std::string name_of(int which) { return "p" + std::to_string(which); }
inline std::string line_of(int which) { return name_of(which) + "_line"; }

class office {
 public:
  // `general` adds to the module's section general.
  explicit office(int phones, const std::string& general = "") : port_(rig::free_port()) {
    folder_.write("halvoran.conf", "[listen]\npjsip = 127.0.0.1:" + std::to_string(port_) + "\n");
    folder_.write("pjsip.conf",
                  "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n");
    folder_.write("trust.pem", trusted().certificate());
    folder_.write("server.pem", trusted().certificate());
    std::string users = "[lan]\ntype = network\ncidr = 127.0.0.0/8\n";
    for (int which = 0; which < phones; ++which) {
      users += "[" + name_of(which) + "]\ntype = phone\nmac = " + identity_of(which).mac +
               "\nline = " + line_of(which) + "\nnetwork = lan\n[" + line_of(which) +
               "]\ntype = line\nexten = " + std::to_string(300 + which) + "\nsecret = secret-" +
               std::to_string(which) + "\n";
    }
    folder_.write("res_zorbel_phone.conf",
                  "[general]\ntrust_certificate = " + folder_.path() +
                      "/trust.pem\nserver_certificate = " + folder_.path() +
                      "/server.pem\nmessage_delay = 0\n" + general + users);
  }

  // Starts the host and waits until it is ready; false when it did not get there.
  bool start() {
    launch();
    return ready();
  }
  // The two halves of start.
  void launch() {
    host_ = std::make_unique<rig::child>(
        std::vector<std::string>{HALVORAN_BINARY, "-C", folder_.path()});
  }
  bool ready() { return host_->wait_for_line("Halvoran ready", std::chrono::seconds(60)); }
  int stop(int signal) { return host_->stop(signal); }

  rig::child& host() { return *host_; }
  int port() const { return port_; }
  const rig::scratch_folder& folder() const { return folder_; }

  // Phone `which`, talking to `server` (the host's listener when its port is 0).
  std::unique_ptr<phone::device> phone(int which, phone::endpoint server = {},
                                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (server.port == 0) server.port = port_;
    return std::make_unique<phone::device>(
        identity_of(which),
        phone::device_options{.server = server, .user = "phones", .limit = limit});
  }

 private:
  int port_;
  rig::scratch_folder folder_;
  std::unique_ptr<rig::child> host_;
};

// What failed first when an answer is missing or carries an error; empty when it came clean.
inline std::string failure_of(const char* step, const std::optional<phone::answer>& answered) {
  if (!answered) return std::string(step) + ": no answer";
  if (answered->error != 0) return std::string(step) + ": error " + std::to_string(answered->error);
  if (!answered->problem.empty()) return std::string(step) + ": " + answered->problem;
  return "";
}

// The configuration with the phone's token, which must hold its line's secret. Empty when it
// came so.
inline std::string configuration_of(phone::device& phone, int which) {
  const auto document = phone.config();
  if (auto failed = failure_of("config", document); !failed.empty()) return failed;
  if (document->body.find("secret-" + std::to_string(which)) == std::string::npos) {
    return "config: without the line's secret";
  }
  return "";
}

// Provisions phone `which`: a handshake, its token, its configuration, which must hold its line's
// secret. Empty when every step held, else the first that did not.
inline std::string provision(phone::device& phone, int which) {
  if (auto failed = failure_of("handshake", phone.handshake()); !failed.empty()) return failed;
  if (auto failed = failure_of("token", phone.token({.username = line_of(which)}));
      !failed.empty()) {
    return failed;
  }
  return configuration_of(phone, which);
}

// The highest resident memory of a process so far, in bytes, from the system's own account
// (VmHWM); -1 when it cannot be read.
inline long long peak_memory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == "VmHWM:") {
      long long kib = -1;
      status >> kib;
      return kib < 0 ? -1 : kib * 1024;
    }
  }
  return -1;
}

}  // namespace faults
