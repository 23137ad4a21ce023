/*
 * Carries bytes between one UDP or TCP socket and a receiver. The constructor binds and connects,
 * start launches the reading thread, and the destructor wakes that thread through an eventfd,
 * joins it and only then closes the descriptors. The thread hands on datagrams as they come, but
 * collects TCP bytes until sip_frame_length finds a whole message. Senders run on their own
 * threads under a lock and share the socket and the open flag with the reader.
 */
#include "tests/phone/transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "tests/phone/sip.h"

namespace phone {
namespace {

sockaddr_in address_of(const endpoint& where) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(where.port));
  // inet_pton takes only dotted numbers, so a host name such as "localhost" throws.
  if (inet_pton(AF_INET, where.address.c_str(), &address.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + where.address);
  }
  return address;
}

endpoint endpoint_of(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return {text, ntohs(address.sin_port)};
}

void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::to_string(errno));
}

}  // namespace

transport::transport(transport_kind kind, const endpoint& local, const endpoint& server,
                     receiver on_message)
    : kind_(kind), local_(local), server_(server), on_message_(std::move(on_message)) {
  socket_ =
      socket(AF_INET, (kind == transport_kind::udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (socket_ < 0 || wake_ < 0) fail("socket");
  const int yes = 1;
  setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in bound = address_of(local);
  socklen_t size = sizeof bound;
  if (bind(socket_, reinterpret_cast<sockaddr*>(&bound), size) != 0) fail("bind");
  // With port 0 the system picks the port at bind, so the real one has to be read back.
  getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &size);
  local_ = endpoint_of(bound);
  if (kind == transport_kind::tcp) {
    const sockaddr_in peer = address_of(server);
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
      // close may overwrite errno, so the error of connect is saved and put back for the message.
      const int error = errno;
      close(socket_);
      close(wake_);
      errno = error;
      fail("connect to " + server.address + ":" + std::to_string(server.port));
    }
  }
}

void transport::start() {
  // Whatever arrived before this waits in the socket's buffer.
  reader_ = std::thread([this] {
    if (kind_ == transport_kind::udp) {
      read_datagrams();
    } else {
      read_stream();
    }
  });
}

transport::~transport() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  // The thread must be gone before the descriptors are closed, or it could poll a number already
  // given to another file. It is not joinable when start was never called.
  if (reader_.joinable()) reader_.join();
  close(socket_);
  close(wake_);
}

bool transport::send(std::string_view data, const endpoint& to) {
  // Held for the whole message: a stream may take it in several pieces, and two senders must not
  // mix theirs.
  const std::scoped_lock lock(send_lock_);
  if (kind_ == transport_kind::udp) {
    const sockaddr_in address = address_of(to);
    return sendto(socket_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == static_cast<ssize_t>(data.size());
  }
  while (!data.empty() && open_) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; the default signal would
    // end the process.
    const ssize_t sent = ::send(socket_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(sent);
  }
  return data.empty();
}

void transport::read_datagrams() {
  // Larger than any UDP payload, so no datagram is cut.
  std::string buffer(65536, '\0');
  pollfd watched[] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
  while (poll(watched, 2, -1) >= 0 || errno == EINTR) {
    // The eventfd is never read, so it stays ready, and stopping goes before any waiting data.
    if (watched[1].revents) return;
    if (!(watched[0].revents & POLLIN)) continue;
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t length = recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                    reinterpret_cast<sockaddr*>(&from), &size);
    // The view points into a buffer that the next datagram overwrites; a receiver must copy what
    // it keeps.
    if (length > 0) on_message_(std::string_view(buffer.data(), length), endpoint_of(from));
  }
}

void transport::read_stream() {
  std::string stream;
  char piece[16384];
  pollfd watched[] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
  while (poll(watched, 2, -1) >= 0 || errno == EINTR) {
    if (watched[1].revents) return;
    if (!(watched[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t length = recv(socket_, piece, sizeof piece, 0);
    if (length < 0 && errno == EINTR) continue;
    // Zero means that the peer closed the connection, less than zero an error; both end the
    // reading, and an unfinished message is dropped.
    if (length <= 0) {
      open_ = false;
      // Wait for the end without spinning on a closed socket.
      pollfd wake_only{wake_, POLLIN, 0};
      while (poll(&wake_only, 1, -1) < 0 && errno == EINTR) {
      }
      return;
    }
    stream.append(piece, length);
    long whole;
    // One read may bring several messages or only part of one. The receiver runs before the erase
    // because its view points into the stream.
    while ((whole = sip_frame_length(stream)) > 0) {
      on_message_(std::string_view(stream).substr(0, whole), server_);
      stream.erase(0, whole);
    }
    if (whole < 0) stream.clear();  // Nothing sane can follow; wait for the next message.
  }
}

}  // namespace phone
