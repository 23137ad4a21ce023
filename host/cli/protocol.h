// What the host and its consoles say over the control socket. Any thread.
//
// A request is one line: "x COMMAND" runs a command, "c LINE" asks for the completions of the
// line's last word. A reply is a line "STATUS LENGTH" followed by LENGTH bytes: the command's
// output, or the completions one a line. STATUS is an outcome's number.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/cli/registry.h"

namespace halvoran::cli {

// DIR/var/halvoran.ctl, of mode 0600 in a folder of mode 0700.
std::string control_socket_path(const std::string& var_directory);

constexpr size_t longest_request = size_t{64} * 1024;

std::string reply_header(outcome status, size_t length);

// Writes everything, without SIGPIPE. False when the peer has gone.
bool send_all(int fd, std::string_view bytes);

// Buffered reading from a stream socket.
class socket_reader {
 public:
  explicit socket_reader(int fd) : fd_(fd) {}

  // The next line without its line feed; absent at the end, on error, or past `limit`.
  std::optional<std::string> line(size_t limit);
  // Exactly `count` bytes; absent when the stream ends first.
  std::optional<std::string> bytes(size_t count);

 private:
  bool fill();

  int fd_;
  std::string buffered_;
};

// One reply, read by a console.
struct reply {
  outcome status;
  std::string body;
};
std::optional<reply> read_reply(socket_reader& reader);

}  // namespace halvoran::cli
