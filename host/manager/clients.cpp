// One manager client's session: reading its actions, answering them in order, queueing its output.
#include "host/manager/clients.h"

#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>

#include "host/common.h"
#include "host/threads/pool.h"
#include "support/manager.h"

using namespace halvoran;
using namespace halvoran::manager;

namespace {

constexpr size_t block_limit =
    size_t{64} * 1024;               // What one action may take, its headers together.
constexpr size_t inbox_limit = 256;  // Actions read but not answered yet.

enum class piece { reply, event, login, logoff };

void wake_poller() {
  const std::scoped_lock lock(state().lock);
  if (state().wake_fd >= 0) eventfd_write(state().wake_fd, 1);
}

// Queues `text` whole, so that nothing cuts into it. A login or a logoff takes effect with the
// reply that says so, so that no event comes before the reply.
void queue(client& receiver, std::string_view text, piece kind) {
  const std::scoped_lock lock(receiver.lock);
  if (receiver.dropped || receiver.logging_off) return;
  if (kind == piece::event && !receiver.logged_in) return;
  if (receiver.output.size() - receiver.written + text.size() > output_limit) {
    receiver.dropped = true;
    receiver.output.clear();
    receiver.written = 0;
    return;
  }
  receiver.output.append(text);
  receiver.logged_in = receiver.logged_in || kind == piece::login;
  receiver.logging_off = kind == piece::logoff;
}

// Takes time in proportion to the configured secret only, whatever is offered.
bool same_secret(std::string_view offered, std::string_view configured) {
  unsigned char difference = offered.size() != configured.size();
  for (size_t index = 0; index < configured.size(); ++index) {
    const char c = index < offered.size() ? offered[index] : '\0';
    difference |= static_cast<unsigned char>(c ^ configured[index]);
  }
  return difference == 0;
}

bool logged_in(client& asking) {
  const std::scoped_lock lock(asking.lock);
  return asking.logged_in;
}

void answer(client& asking, const hlvman_message& message) {
  const std::string_view action = hlvman_get_header(&message, "Action");
  if (iequals(action, "Login")) {
    const bool accepted = !state().secret.empty() &&
                          same_secret(hlvman_get_header(&message, "Username"), state().username) &&
                          same_secret(hlvman_get_header(&message, "Secret"), state().secret);
    if (!accepted) HLV_LOG(HLV_LOG_NOTICE, "Manager login refused\n");
    queue(asking,
          accepted ? response_block(message, "Success", "Authentication accepted")
                   : response_block(message, "Error", "Authentication failed"),
          accepted ? piece::login : piece::reply);
  } else if (iequals(action, "Logoff")) {
    queue(asking, response_block(message, "Goodbye", "Logged off"), piece::logoff);
  } else if (!logged_in(asking)) {
    queue(asking, response_block(message, "Error", "Authentication required"), piece::reply);
  } else {
    queue(asking, run_action(message).reply, piece::reply);
  }
  wake_poller();
}

// Answers the client's actions one after the other, so that its replies come in its order.
void serve(const std::shared_ptr<client>& asking) {
  for (;;) {
    hlvman_message message;
    {
      const std::scoped_lock lock(asking->lock);
      if (asking->inbox.empty() || asking->dropped || asking->logging_off || state().stopping) {
        asking->inbox.clear();
        asking->busy = false;
        return;
      }
      message = std::move(asking->inbox.front());
      asking->inbox.pop_front();
    }
    answer(*asking, message);
  }
}

// False when the client sends more than it may.
bool take_line(const std::shared_ptr<client>& reading, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!line.empty()) {
    reading->block_size += line.size();
    add_header_line(reading->block, line);
    return reading->block_size <= block_limit;
  }
  if (reading->block.headers.empty()) return true;
  hlvman_message finished_block = std::move(reading->block);
  reading->block = {};
  reading->block_size = 0;
  const std::scoped_lock lock(reading->lock);
  if (reading->inbox.size() >= inbox_limit) return false;
  reading->inbox.push_back(std::move(finished_block));
  if (reading->busy) return true;
  reading->busy = threadpool_push(state().pool, [reading] { serve(reading); }) == 0;
  return reading->busy;
}

}  // namespace

manager_state& manager::state() {
  static manager_state shared;
  return shared;
}

void manager::greet(client& connected) {
  queue(connected, "Halvoran Call Manager/1.0\r\n", piece::reply);
}

bool manager::read_input(const std::shared_ptr<client>& reading) {
  char buffer[16 * 1024];
  const ssize_t size = recv(reading->fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (size < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (size == 0) return false;
  std::string_view rest(buffer, static_cast<size_t>(size));
  for (size_t end = rest.find('\n'); end != rest.npos; end = rest.find('\n')) {
    reading->line.append(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    if (!take_line(reading, reading->line)) return false;
    reading->line.clear();
  }
  reading->line.append(rest);
  return reading->line.size() <= block_limit;
}

bool manager::write_output(client& writing) {
  const std::scoped_lock lock(writing.lock);
  const std::string_view pending = std::string_view(writing.output).substr(writing.written);
  if (pending.empty()) return true;
  const ssize_t size =
      send(writing.fd, pending.data(), pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (size < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  writing.written += static_cast<size_t>(size);
  if (writing.written == writing.output.size()) {
    writing.output.clear();
    writing.written = 0;
  } else if (writing.written > output_limit / 4) {
    writing.output.erase(0, writing.written);
    writing.written = 0;
  }
  return true;
}

bool manager::has_output(client& writing) {
  const std::scoped_lock lock(writing.lock);
  return writing.written < writing.output.size();
}

bool manager::finished(client& checked) {
  const std::scoped_lock lock(checked.lock);
  return checked.dropped || (checked.logging_off && checked.written == checked.output.size());
}

void __hlv_manager_event_multichan(int, const char* event, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  guarded([&] {
    std::string block = manager_block().add("Event", or_empty(event)).lines();
    block += vformat(format, arguments);
    if (block.back() != '\n') block += "\r\n";  // Or the blank line would end the last header.
    block += "\r\n";
    const std::scoped_lock lock(state().lock);
    for (const auto& each : state().clients) queue(*each, block, piece::event);
    if (state().wake_fd >= 0 && !state().clients.empty()) eventfd_write(state().wake_fd, 1);
  });
  va_end(arguments);
}
