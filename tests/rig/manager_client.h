// A manager client on its own TCP connection to a host on 127.0.0.1, for tests that speak to the
// manager interface as a program outside the host would. One thread at a time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace rig {

class manager_client {
 public:
  // Connects and reads the greeting. Each read waits at most `limit`.
  explicit manager_client(int port, std::chrono::milliseconds limit = std::chrono::seconds(30));
  manager_client(const manager_client&) = delete;
  manager_client& operator=(const manager_client&) = delete;
  ~manager_client();

  // Logs in as the host's one account; true when the host took it.
  bool log_in();

  // Sends text as it is; false when the connection took less than all of it.
  bool send(const std::string& text) const;
  // The next block with its blank line; "" when none came within the limit.
  std::string read_block();
  // The next block that begins with `start`; those before it are passed over.
  std::string read_block_starting(const std::string& start);

  // Runs an action (its lines without the blank one) under an ActionID of its own and returns the
  // blocks of its answer: the response, and for a list every event up to its "Complete".
  std::vector<std::string> action(const std::string& text);

 private:
  std::string read_until(const std::string& end);

  int fd_;
  std::chrono::milliseconds limit_;
  unsigned next_id_ = 0;
  std::string input_;
};

}  // namespace rig
