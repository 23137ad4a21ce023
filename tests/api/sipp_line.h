// A phone's line played by SIPp: registered at the host, then taking the host's call with one of
// the scenarios of tests/api/sipp/.
#pragma once

#include <future>
#include <string>
#include <vector>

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
  // The scenarios of tests/api/sipp/ ask no password.
  auto running = std::async(std::launch::async, [=] {
    return rig::run_sipp({.scenario = "../../api/sipp/" + scenario,
                          .host_address = host_address,
                          .user = user,
                          .port = port,
                          .keys = keys});
  });
  rig::wait_until([port] { return rig::udp_port_taken(port); });
  return running;
}

}  // namespace zorbel::line
