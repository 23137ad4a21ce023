// A phone's line played by SIPp: registered at the host, then taking the host's call with one of
// the scenarios of tests/api/sipp/.
#pragma once

#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "tests/rig/process.h"
#include "tests/rig/rig.h"
#include "tests/rig/sipp.h"

namespace zorbel::line {

// Registers `user` from `port` at the stack at `host_address`; SIPp's end.
inline rig::finished register_at(const std::string& host_address, const std::string& user,
                                 const std::string& password, int port) {
  return rig::run_sipp({.scenario = "register.xml",
                        .host_address = host_address,
                        .user = user,
                        .password = password,
                        .port = port,
                        .keys = {"expires", "300", "ua", "Zorbel T42 1.0"}});
}

// Runs `scenario` as `user` on `port`, with pairs of -key, and returns once SIPp listens: a call
// sent sooner would be refused by the port. The future gives SIPp's end.
inline std::future<rig::finished> answer_at(const std::string& host_address,
                                            const std::string& scenario, const std::string& user,
                                            int port, const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {
      "/usr/bin/sipp",
      "-sf",
      std::string(std::getenv("TEST_SOURCE_DIR")) + "/tests/api/sipp/" + scenario,
      "-m",
      "1",
      "-i",
      "127.0.0.1",
      "-p",
      std::to_string(port),
      "-s",
      user,
      "-t",
      "u1",
      "-nostdin",
      "-timeout",
      "30s",
      "-timeout_error"};
  for (size_t each = 0; each + 1 < keys.size(); each += 2) {
    arguments.insert(arguments.end(), {"-key", keys[each], keys[each + 1]});
  }
  arguments.push_back(host_address);
  auto running = std::async(std::launch::async, [arguments] { return rig::run(arguments); });
  rig::wait_until([port] { return rig::udp_port_taken(port); });
  return running;
}

}  // namespace zorbel::line
