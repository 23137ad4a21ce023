#include "tests/rig/sipp.h"

#include <cstdlib>

#include "tests/rig/rig.h"

namespace rig {

finished run_sipp(const sipp_run& run) {
  const char* const source = std::getenv("TEST_SOURCE_DIR");
  std::vector<std::string> arguments = {
      "/usr/bin/sipp",
      "-sf",
      std::string(source ? source : ".") + "/tests/host/sipp/" + run.scenario,
      "-m",
      "1",
      "-i",
      "127.0.0.1",
      "-p",
      std::to_string(run.port ? run.port : free_port()),
      "-s",
      run.user,
      "-au",
      run.user,
      "-ap",
      run.password,
      "-t",
      run.tcp ? "t1" : "u1",
      "-nostdin",
      "-timeout",
      "30s",
      "-timeout_error"};
  for (size_t each = 0; each + 1 < run.keys.size(); each += 2) {
    arguments.insert(arguments.end(), {"-key", run.keys[each], run.keys[each + 1]});
  }
  if (!run.message_log.empty()) {
    arguments.insert(arguments.end(), {"-trace_msg", "-message_file", run.message_log});
  }
  arguments.push_back(run.host_address);
  return rig::run(arguments);
}

}  // namespace rig
