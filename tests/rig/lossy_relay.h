// A UDP relay on 127.0.0.1 that stands between phones and the host's listener and loses or
// doubles datagrams at random, in both directions, as a poor network does. Each phone that sends
// to the relay gets a socket of its own towards the host, so that the host answers and sends to
// that phone through the relay. One thread of its own carries the datagrams; the other calls may
// come from any thread.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

namespace rig {

struct relay_odds {
  double lost = 0;     // Of each datagram, that it is not passed on.
  double doubled = 0;  // Of each datagram passed on, that it is passed on twice.
};

class lossy_relay {
 public:
  // Relays to the UDP port `server` of 127.0.0.1; the same `seed` draws the same fates for the
  // same datagrams in the same order. Throws when its sockets cannot be made.
  lossy_relay(int server, relay_odds odds, unsigned seed);
  lossy_relay(const lossy_relay&) = delete;
  lossy_relay& operator=(const lossy_relay&) = delete;
  ~lossy_relay();

  // The port that phones send to.
  int port() const { return port_; }

  struct tally {
    long passed = 0;
    long lost = 0;
    long doubled = 0;
  };
  tally counted() const { return {passed_, lost_, doubled_}; }

 private:
  void carry();
  // Passes `size` bytes on through `socket` to `to`, or loses or doubles them.
  void pass_on(int socket, const char* data, long size, const sockaddr_in& to);
  // The socket towards the host for the phone at `phone`, made on its first datagram.
  int socket_for(const sockaddr_in& phone);

  relay_odds odds_;
  std::mt19937 random_;
  sockaddr_in server_{};
  int front_ = -1;  // Where phones send.
  int port_ = 0;
  int wake_ = -1;  // An eventfd that ends the carrying.
  // Of the relay's thread alone: each phone's socket towards the host, by the phone's port.
  std::map<int, int> towards_host_;
  std::map<int, sockaddr_in> phone_of_;  // The phone that each of those sockets stands for.
  std::atomic<long> passed_{0}, lost_{0}, doubled_{0};
  std::thread carrier_;
};

}  // namespace rig
