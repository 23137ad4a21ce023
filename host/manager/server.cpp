// The manager's listener and its poll thread, which alone reads and writes the clients' sockets, so
// that a client that stops reading holds up nobody.
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "host/common.h"
#include "host/manager/clients.h"
#include "host/service.h"
#include "support/guarded.h"

using namespace halvoran;
using namespace halvoran::manager;

namespace {

// Opens the manager's port and runs one thread that polls the wake descriptor, the listening
// socket and the connected clients. Each round works on a copy of the client list taken under
// state().lock, so sockets are read and written without holding it. start_manager prepares the
// socket, the pool and the shared state before the thread exists; stop_manager ends the thread
// before it takes them away. The host reaches both through the registration at the end.
struct listener {
  int fd = -1;
  std::thread poller;
};

// An fd of -1 means that the manager is not running, which is what stop_manager tests.
listener listening;

// A bound and listening socket on "address:port" or "[address]:port", or -1 with errno set.
int listen_on(const std::string& where) {
  // The last colon divides address and port, because an IPv6 address has colons of its own:
  // "[::1]:7000" gives "[::1]" and "7000", and the brackets then go.
  const size_t colon = where.rfind(':');
  if (colon == where.npos) {
    errno = EINVAL;
    return -1;
  }
  std::string host = where.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string port = where.substr(colon + 1);
  addrinfo hints{};
  // Numeric only, so nothing waits for a name lookup; "localhost:7000" fails with EINVAL.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
    // getaddrinfo reports through its result, while start_manager prints errno, so errno is set
    // here.
    errno = EINVAL;
    return -1;
  }
  const handle<addrinfo, freeaddrinfo> owned(found);
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 64) != 0) {
    // close may overwrite errno, and the caller needs the reason why bind or listen failed.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

void accept_clients() {
  // Takes the connections that are waiting, then returns. The listening socket is non-blocking;
  // otherwise the last accept4 would hold up the poll thread.
  for (;;) {
    const int fd = accept4(listening.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    auto connected = std::make_shared<client>(fd);
    // Greeted before it enters the list, while no other thread can find it there. It is polled
    // from the next round on.
    greet(*connected);
    const std::scoped_lock lock(state().lock);
    state().clients.push_back(std::move(connected));
  }
}

// The socket closes when the last action thread lets go of the client; until then the client
// already reads the end of its connection.
void drop(const std::shared_ptr<client>& dropped) {
  shutdown(dropped->fd, SHUT_RDWR);
  const std::scoped_lock lock(state().lock);
  std::erase(state().clients, dropped);
}

void poll_clients() {
  std::vector<std::shared_ptr<client>> clients;
  std::vector<pollfd> polled;
  while (!state().stopping) {
    {
      const std::scoped_lock lock(state().lock);
      clients = state().clients;
      // The two fixed entries come first, so clients[index] belongs to polled[index + 2].
      // accept_clients and drop change state().clients and not this copy, so the pairing holds for
      // the whole round.
      polled = {{state().wake_fd, POLLIN, 0}, {listening.fd, POLLIN, 0}};
    }
    for (const auto& each : clients) {
      // POLLOUT is asked for only while output waits; an idle socket is nearly always writable and
      // would make poll return at once, over and over.
      polled.push_back(
          {each->fd, static_cast<short>(POLLIN | (has_output(*each) ? POLLOUT : 0)), 0});
    }
    if (poll(polled.data(), polled.size(), -1) < 0) continue;
    if (polled[0].revents) {
      eventfd_t ignored;
      // Reading sets the counter back to zero, without which the next poll would return
      // immediately.
      eventfd_read(polled[0].fd, &ignored);
    }
    if (polled[1].revents & POLLIN) accept_clients();
    for (size_t index = 0; index < clients.size(); ++index) {
      const std::shared_ptr<client>& each = clients[index];
      const short events = polled[index + 2].revents;
      bool keep = true;
      if (events & (POLLIN | POLLHUP | POLLERR)) keep = read_input(each);
      if (keep && (events & POLLOUT)) keep = write_output(*each);
      if (!keep || finished(*each)) drop(each);
    }
  }
}

bool start_manager(const host_settings& settings) {
  // No address means no manager, which is not a failure of the host.
  if (settings.manager_listen.empty()) return true;
  listening.fd = listen_on(settings.manager_listen);
  if (listening.fd < 0) {
    HLV_LOG(HLV_LOG_ERROR, "Unable to listen for manager clients on %s: %s\n",
            settings.manager_listen.c_str(), std::strerror(errno));
    return false;
  }
  const hlv_threadpool_options options{HLV_THREADPOOL_OPTIONS_VERSION, 60, 1, 2, 32};
  state().pool = hlv_threadpool_create("manager", &options);
  const int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (!state().pool || wake_fd < 0) {
    HLV_LOG(HLV_LOG_ERROR, "Unable to start the manager: %s\n", std::strerror(errno));
    if (wake_fd >= 0) close(wake_fd);
    hlv_threadpool_shutdown(std::exchange(state().pool, nullptr));
    // Back to -1, so that a later stop_manager finds nothing to stop.
    close(std::exchange(listening.fd, -1));
    return false;
  }
  state().username = settings.manager_username;
  state().secret = settings.manager_secret;
  state().stopping = false;
  state().wake_fd = wake_fd;
  listening.poller = std::thread([] { guarded(poll_clients); });
  HLV_LOG(HLV_LOG_NOTICE, "Manager listening on %s\n", settings.manager_listen.c_str());
  return true;
}

void stop_manager() {
  if (listening.fd < 0) return;
  state().stopping = true;
  {
    const std::scoped_lock lock(state().lock);
    eventfd_write(state().wake_fd, 1);
  }
  // The thread uses both descriptors, so they are closed only after it has ended. The flag set
  // before the wake is what ends its loop.
  listening.poller.join();
  // Answers nothing more: each action thread sees the manager stopping.
  hlv_threadpool_shutdown(std::exchange(state().pool, nullptr));
  std::vector<std::shared_ptr<client>> clients;
  {
    const std::scoped_lock lock(state().lock);
    clients.swap(state().clients);
    close(std::exchange(state().wake_fd, -1));
  }
  for (const auto& each : clients) shutdown(each->fd, SHUT_RDWR);
  close(std::exchange(listening.fd, -1));
  state().secret.clear();
}

const service_registration registered{{"manager", order_manager, start_manager, stop_manager}};

}  // namespace
