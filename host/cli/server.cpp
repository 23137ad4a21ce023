// The control socket, over which `-x` and `-r` reach the running host, as the CLI service.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "host/cli/builtin.h"
#include "host/cli/protocol.h"
#include "host/cli/registry.h"
#include "host/common.h"
#include "host/service.h"
#include "support/file.h"
#include "support/guarded.h"

namespace halvoran::cli {
namespace {

// Answers consoles over a Unix socket: one thread accepts, and each accepted console gets its own
// thread, which reads request lines and replies until the peer is gone. The connection records are
// shared under connections_lock. A serving thread raises `done` as its last act, and the accepting
// thread joins and drops such records when the next console arrives. Stopping wakes the accepting
// thread through a pipe and joins it before touching the connections, so that none is added
// meanwhile.
struct connection {
  descriptor socket;
  std::thread thread;
  std::atomic<bool> done{false};
};

std::string socket_path;
descriptor listener;
descriptor wake_reader, wake_writer;
std::thread acceptor;
std::mutex connections_lock;
// Under connections_lock. Each record is allocated on its own, since its thread keeps a reference
// to it for as long as it runs.
std::list<std::unique_ptr<connection>> connections;

std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& each : lines) joined += each + "\n";
  return joined;
}

void serve(connection& peer) {
  guarded([&] {
    socket_reader reader(peer.socket.get());
    while (const std::optional<std::string> request = reader.line(longest_request)) {
      // The word before the blank picks the action: "x core show" executes "core show", and "c
      // core sh" completes "core sh".
      const auto [kind, text] = split_once(*request, ' ');
      const std::string line(text.value_or(""));
      // Stays the answer for any other kind, so that the console still gets a reply and can go on.
      result answer{outcome::unknown, "Unknown request\n"};
      if (kind == "x") answer = execute(line);
      if (kind == "c") answer = {outcome::success, join_lines(complete(line))};
      if (!send_all(peer.socket.get(),
                    reply_header(answer.status, answer.output.size()) + answer.output)) {
        break;
      }
    }
  });
  // Set outside the guarded body, so that a connection whose request threw is reaped too.
  peer.done = true;
}

void reap_finished() {
  const std::scoped_lock lock(connections_lock);
  connections.remove_if([](const std::unique_ptr<connection>& each) {
    // Past this flag a thread has nothing left to do but return, so the join below is short
    // although the lock is held.
    if (!each->done) return false;
    each->thread.join();
    return true;
  });
}

void accept_consoles() {
  pollfd watched[] = {{listener.get(), POLLIN, 0}, {wake_reader.get(), POLLIN, 0}};
  for (;;) {
    if (poll(watched, 2, -1) < 0) continue;
    // Looked at before the listener, so that a stop wins over a console that arrives at the same
    // moment.
    if (watched[1].revents) return;
    if (!(watched[0].revents & POLLIN)) continue;
    descriptor accepted(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted) continue;
    // Takes connections_lock itself, so it has to run before the lock below; the mutex is not
    // recursive.
    reap_finished();
    const std::scoped_lock lock(connections_lock);
    auto& peer = *connections.emplace_back(std::make_unique<connection>());
    peer.socket = std::move(accepted);
    peer.thread = std::thread(serve, std::ref(peer));
  }
}

// A socket that answers belongs to a host that runs; one that does not is left from a crash.
bool another_host_answers(const sockaddr_un& address) {
  const descriptor probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return probe &&
         connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool open_listener(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An equal size is refused too, because the copy below takes the terminating null along: of 108
  // bytes, a path may fill 107.
  if (path.size() >= sizeof address.sun_path) {
    HLV_LOG(HLV_LOG_ERROR, "The console socket path '%s' is too long\n", path.c_str());
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (another_host_answers(address)) {
    HLV_LOG(HLV_LOG_ERROR, "Another host already runs with the console socket '%s'\n",
            path.c_str());
    return false;
  }
  // Binding fails while the file exists, even when nobody listens on it. It is removed only after
  // the probe above, which keeps a running host's socket in place.
  unlink(path.c_str());
  listener = descriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The folder is of mode 0700 already; the mode of the socket says the same to anyone who looks.
  if (!listener ||
      bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(listener.get(), 16) != 0) {
    HLV_LOG(HLV_LOG_ERROR, "Unable to open the console socket '%s': %s\n", path.c_str(),
            std::strerror(errno));
    listener = descriptor();
    return false;
  }
  return true;
}

bool start(const host_settings& settings) {
  register_builtin_commands();
  // Without a variable-data directory the commands work but there is no socket; stop then finds no
  // thread to join and only unregisters them.
  if (settings.var_directory.empty()) return true;
  socket_path = control_socket_path(settings.var_directory);
  int pipe_ends[2];
  if (!open_listener(socket_path) || pipe2(pipe_ends, O_CLOEXEC) != 0) {
    unregister_builtin_commands();
    return false;
  }
  wake_reader = descriptor(pipe_ends[0]);
  wake_writer = descriptor(pipe_ends[1]);
  acceptor = std::thread(accept_consoles);
  return true;
}

void stop() {
  if (acceptor.joinable()) {
    const char wake = 1;
    if (write(wake_writer.get(), &wake, 1) != 1) HLV_LOG(HLV_LOG_ERROR, "Unable to wake\n");
    acceptor.join();
    const std::scoped_lock lock(connections_lock);
    // A console that does not read must not hold the host up.
    for (auto& each : connections) shutdown(each->socket.get(), SHUT_RDWR);
    for (auto& each : connections) each->thread.join();
    connections.clear();
    listener = descriptor();
    wake_reader = descriptor();
    wake_writer = descriptor();
    unlink(socket_path.c_str());
  }
  unregister_builtin_commands();
}

const service_registration registered{{"cli", order_cli, start, stop}};

}  // namespace
}  // namespace halvoran::cli
