// SIPp as a peer of the host's SIP stacks, running one scenario of tests/host/sipp/ to its end.
#pragma once

#include <string>
#include <vector>

#include "tests/rig/process.h"

namespace rig {

struct sipp_run {
  std::string scenario;      // File name below tests/host/sipp/.
  std::string host_address;  // "127.0.0.1:port" of the stack.
  std::string user;          // -s, the From user of the scenarios.
  std::string password;      // -ap; the user is also the digest's username.
  int port = 0;              // Local port; 0 for a free one.
  bool tcp = false;
  std::vector<std::string> keys;  // Pairs for -key: name, value, ...
  std::string message_log;        // When set, SIPp writes every message there.
};

// Runs the scenario once and returns its end: status 0 when every step went as written.
finished run_sipp(const sipp_run& run);

}  // namespace rig
