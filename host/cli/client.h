// The consoles of `halvoran -x` and `halvoran -r`, which reach a running host over its control
// socket. Each runs on the main thread of its own process.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/cli/protocol.h"
#include "support/file.h"

namespace halvoran::cli {

// One connection to the host whose variable-data directory is given.
class control_connection {
 public:
  // False, having said why on standard error, when no host answers there.
  bool open(const std::string& var_directory);

  // Absent when the host has gone.
  std::optional<reply> run(const std::string& command);
  std::optional<std::vector<std::string>> complete(const std::string& line);

 private:
  std::optional<reply> request(char kind, const std::string& text);

  support::descriptor socket_;
  std::optional<socket_reader> reader_;
};

// The exit status of a console: 0 for success, else the outcome's number.
int exit_status(outcome status);

// `-x COMMAND`: prints the output; the exit status.
int run_one_command(const std::string& var_directory, const std::string& command);

// `-r`: reads commands with completion and history until the end of input or "exit".
int run_console(const std::string& var_directory);

}  // namespace halvoran::cli
