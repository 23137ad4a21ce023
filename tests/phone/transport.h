// The phone's side of the network: a UDP socket, or a TCP connection that it opens to the server
// and keeps, bound to an address and port of its own on the loopback network. A thread of its own
// reads what arrives and hands each whole SIP message (a datagram, or one framed off the stream)
// to the receiver. `send` may be called from any thread, also from the receiver.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace phone {

enum class transport_kind { udp, tcp };

struct endpoint {
  std::string address = "127.0.0.1";
  int port = 0;
  bool operator==(const endpoint&) const = default;
};

class transport {
 public:
  // Runs on the transport's thread; it must not destroy the transport.
  using receiver = std::function<void(std::string_view data, const endpoint& from)>;

  // Binds `local` (port 0: any free one) and, for TCP, connects to `server`; start() then reads.
  // Throws when it cannot.
  transport(transport_kind kind, const endpoint& local, const endpoint& server,
            receiver on_message);
  transport(const transport&) = delete;
  transport& operator=(const transport&) = delete;
  // Stops reading and closes the socket.
  ~transport();

  // Starts reading, once whoever receives has the transport in hand: nothing is received before.
  void start();

  transport_kind kind() const { return kind_; }
  // With the port that was bound.
  const endpoint& local() const { return local_; }
  const endpoint& server() const { return server_; }
  // "UDP" or "TCP", as in a Via header.
  const char* name() const { return kind_ == transport_kind::udp ? "UDP" : "TCP"; }

  // Sends the bytes as one datagram to `to`, or on the connection (`to` is then ignored). False
  // when the socket refuses them or the connection has closed.
  bool send(std::string_view data, const endpoint& to);
  bool send(std::string_view data) { return send(data, server_); }
  // False once the server has closed the TCP connection.
  bool open() const { return open_; }

 private:
  void read_datagrams();
  void read_stream();

  transport_kind kind_;
  endpoint local_;
  endpoint server_;
  receiver on_message_;
  int socket_ = -1;
  int wake_ = -1;  // An eventfd that ends the reading.
  std::atomic<bool> open_{true};
  std::mutex send_lock_;
  std::thread reader_;
};

}  // namespace phone
