// A connection to the host's control socket, and `-x`.
#include "host/cli/client.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <cstring>

#include "host/common.h"

namespace halvoran::cli {

bool control_connection::open(const std::string& var_directory) {
  const std::string path = control_socket_path(var_directory);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    std::fprintf(stderr, "The console socket path '%s' is too long\n", path.c_str());
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  socket_ = descriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_ ||
      connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "No host is running with the console socket '%s': %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  reader_.emplace(socket_.get());
  return true;
}

std::optional<reply> control_connection::request(char kind, const std::string& text) {
  std::string line = std::string(1, kind) + " " + text;
  // A request is one line.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (!reader_ || !send_all(socket_.get(), line + "\n")) return std::nullopt;
  return read_reply(*reader_);
}

std::optional<reply> control_connection::run(const std::string& command) {
  return request('x', command);
}

std::optional<std::vector<std::string>> control_connection::complete(const std::string& line) {
  const std::optional<reply> answer = request('c', line);
  if (!answer) return std::nullopt;
  std::vector<std::string> matches;
  for (const std::string_view each : split(answer->body, '\n')) {
    if (!each.empty()) matches.emplace_back(each);
  }
  return matches;
}

int exit_status(outcome status) { return static_cast<int>(status); }

int run_one_command(const std::string& var_directory, const std::string& command) {
  control_connection host;
  if (!host.open(var_directory)) return 1;
  const std::optional<reply> answer = host.run(command);
  if (!answer) {
    std::fprintf(stderr, "The host closed the connection\n");
    return 1;
  }
  std::fwrite(answer->body.data(), 1, answer->body.size(), stdout);
  std::fflush(stdout);
  return exit_status(answer->status);
}

}  // namespace halvoran::cli
