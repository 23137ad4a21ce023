// The manager's clients: what each has sent and what waits to be written to it. The poll thread
// reads and writes their sockets; action threads and event senders only queue output.
#pragma once

#include <unistd.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "halvoran/threads.h"
#include "host/manager/manager.h"

namespace halvoran::manager {

// Output that a client has not read yet, beyond which it is disconnected rather than let it hold
// up the host.
constexpr size_t output_limit = size_t{4} * 1024 * 1024;

struct client {
  explicit client(int socket) : fd(socket) {}
  client(const client&) = delete;
  client& operator=(const client&) = delete;
  ~client() { close(fd); }

  const int fd;

  std::mutex lock;  // Guards what follows.
  std::string output;
  size_t written = 0;  // Of `output`.
  bool logged_in = false;
  bool logging_off = false;  // Ends once its output is written.
  bool dropped = false;      // Went over output_limit or sent too much.
  std::deque<hlvman_message> inbox;
  bool busy = false;  // An action thread is answering the inbox.

  // The poll thread's alone: the block being read.
  std::string line;
  hlvman_message block;
  size_t block_size = 0;
};

// What the running manager shares with its clients.
struct manager_state {
  std::mutex lock;  // Guards `clients` and `wake_fd`; taken before a client's lock.
  std::vector<std::shared_ptr<client>> clients;
  int wake_fd = -1;  // An eventfd that wakes the poll thread, or -1 while stopped.

  hlv_threadpool* pool = nullptr;
  std::string username;
  std::string secret;
  std::atomic<bool> stopping{false};
};

manager_state& state();

// Queues the greeting for a client that has just connected.
void greet(client& connected);
// Reads what the client has sent and has its actions answered. False when it is to be dropped.
bool read_input(const std::shared_ptr<client>& reading);
// Writes what the socket takes. False when it is to be dropped.
bool write_output(client& writing);
// Whether output waits, and whether the client is done with.
bool has_output(client& writing);
bool finished(client& checked);

}  // namespace halvoran::manager
