// The framing of the control socket.
#include "host/cli/protocol.h"

#include <sys/socket.h>

#include <cerrno>

#include "host/common.h"

namespace halvoran::cli {

std::string control_socket_path(const std::string& var_directory) {
  return var_directory + "/halvoran.ctl";
}

std::string reply_header(outcome status, size_t length) {
  return format("%d %zu\n", static_cast<int>(status), length);
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool socket_reader::fill() {
  char chunk[4096];
  for (;;) {
    const ssize_t received = recv(fd_, chunk, sizeof chunk, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return false;
    buffered_.append(chunk, static_cast<size_t>(received));
    return true;
  }
}

std::optional<std::string> socket_reader::line(size_t limit) {
  for (;;) {
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string found = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return found;
    }
    if (buffered_.size() > limit || !fill()) return std::nullopt;
  }
}

std::optional<std::string> socket_reader::bytes(size_t count) {
  while (buffered_.size() < count) {
    if (!fill()) return std::nullopt;
  }
  std::string found = buffered_.substr(0, count);
  buffered_.erase(0, count);
  return found;
}

std::optional<reply> read_reply(socket_reader& reader) {
  const std::optional<std::string> header = reader.line(64);
  if (!header) return std::nullopt;
  const auto [status, length] = split_once(*header, ' ');
  // Values of -1 stand for "absent", which either check below refuses.
  const int64_t status_number = whole_number(status).value_or(-1);
  const int64_t size = whole_number(length.value_or("")).value_or(-1);
  if (status_number < 0 || status_number > static_cast<int>(outcome::unknown) || size < 0) {
    return std::nullopt;
  }
  std::optional<std::string> body = reader.bytes(static_cast<size_t>(size));
  if (!body) return std::nullopt;
  return reply{static_cast<outcome>(status_number), std::move(*body)};
}

}  // namespace halvoran::cli
