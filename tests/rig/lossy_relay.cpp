/*
 * Carries datagrams on one thread that polls an eventfd, the front socket and one socket for each
 * phone. What reaches the front goes to the server through the sender's own socket, and what the
 * server answers there goes back to that phone from the front. The constructor opens the front and
 * the eventfd before it starts the thread, and the destructor joins the thread before it closes a
 * descriptor.
 */
#include "tests/rig/lossy_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <vector>

namespace rig {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// A UDP socket bound to a free port of 127.0.0.1, with room for a burst.
int bound_socket() {
  const int made = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (made < 0) throw std::runtime_error("The relay cannot make a socket");
  const int room = 4 << 20;
  setsockopt(made, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  // Port 0 lets the system choose; port_of() reads the choice back.
  const sockaddr_in any = loopback(0);
  if (bind(made, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    close(made);
    throw std::runtime_error("The relay cannot bind a socket");
  }
  return made;
}

int port_of(int socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

}  // namespace

lossy_relay::lossy_relay(int server, relay_odds odds, unsigned seed)
    : odds_(odds), random_(seed), server_(loopback(server)) {
  front_ = bound_socket();
  port_ = port_of(front_);
  wake_ = eventfd(0, EFD_CLOEXEC);
  carrier_ = std::thread([this] { carry(); });
}

lossy_relay::~lossy_relay() {
  const uint64_t one = 1;
  // The poll in carry() has no timeout, so without this write the join would wait forever.
  if (write(wake_, &one, sizeof one) != sizeof one) std::terminate();
  carrier_.join();
  for (const auto& [port, socket] : towards_host_) close(socket);
  close(wake_);
  close(front_);
}

void lossy_relay::carry() {
  std::vector<char> data(65536);
  while (true) {
    std::vector<pollfd> watched{{wake_, POLLIN, 0}, {front_, POLLIN, 0}};
    // Built anew each round, since socket_for() may have added a phone in the last one. Index 0
    // stays the eventfd and 1 the front.
    for (const auto& [port, socket] : towards_host_) watched.push_back({socket, POLLIN, 0});
    if (poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents) return;
    for (size_t index = 1; index < watched.size(); ++index) {
      if (!(watched[index].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t size = sizeof from;
      // Readiness from poll is no promise that a datagram is still there, and a blocking read
      // would stall all traffic.
      const long got = recvfrom(watched[index].fd, data.data(), data.size(), MSG_DONTWAIT,
                                reinterpret_cast<sockaddr*>(&from), &size);
      if (got < 0) continue;
      if (watched[index].fd == front_) {
        pass_on(socket_for(from), data.data(), got, server_);
      } else {
        pass_on(front_, data.data(), got, phone_of_.at(watched[index].fd));
      }
    }
  }
}

void lossy_relay::pass_on(int socket, const char* data, long size, const sockaddr_in& to) {
  std::uniform_real_distribution<double> chance(0, 1);
  // Draws lie in [0, 1): with odds of 0.1 a draw of 0.05 loses the datagram, and odds of 0 lose
  // none. A lost datagram uses up one draw, any other two.
  if (chance(random_) < odds_.lost) {
    ++lost_;
    return;
  }
  const bool twice = chance(random_) < odds_.doubled;
  for (int copy = 0; copy < (twice ? 2 : 1); ++copy) {
    sendto(socket, data, static_cast<size_t>(size), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
  }
  // A doubled datagram counts once, and in doubled_ alone.
  ++(twice ? doubled_ : passed_);
}

int lossy_relay::socket_for(const sockaddr_in& phone) {
  // The port alone is the key, so phones must differ in port.
  const int port = ntohs(phone.sin_port);
  if (const auto found = towards_host_.find(port); found != towards_host_.end()) {
    return found->second;
  }
  const int made = bound_socket();
  towards_host_.emplace(port, made);
  // Both maps gain their entry together, because carry() looks the phone up with at(), which
  // throws for an unknown socket.
  phone_of_.emplace(made, phone);
  return made;
}

}  // namespace rig
