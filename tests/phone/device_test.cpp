// The device's SIP against a bare server made of sockets: retransmission over UDP, answers to the
// server's requests, repeated requests counted once, and a TCP stream that arrives in pieces.
#include "tests/phone/device.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace {

// A socket on 127.0.0.1 that tests speak through by hand.
class bare_server {
 public:
  explicit bare_server(int type) : socket_(socket(AF_INET, type, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), size), 0);
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    if (type == SOCK_STREAM) listen(socket_, 1);
  }
  ~bare_server() {
    if (connection_ >= 0) close(connection_);
    close(socket_);
  }

  int port() const { return port_; }

  // The next datagram, or what the connection gives next; empty after ten seconds.
  std::string receive() {
    const int from = connection_ >= 0 ? connection_ : socket_;
    pollfd ready{from, POLLIN, 0};
    if (poll(&ready, 1, 10000) != 1) return {};
    char buffer[65536];
    socklen_t size = sizeof peer_;
    const ssize_t length =
        recvfrom(from, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer_), &size);
    return length > 0 ? std::string(buffer, length) : std::string();
  }
  void accept_connection() {
    pollfd ready{socket_, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 10000), 1);
    connection_ = accept(socket_, nullptr, nullptr);
  }
  // To whoever sent the last datagram, or on the connection.
  void send(const std::string& text) {
    if (connection_ >= 0) {
      ::send(connection_, text.data(), text.size(), 0);
    } else {
      sendto(socket_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&peer_),
             sizeof peer_);
    }
  }

 private:
  int socket_;
  int connection_ = -1;
  int port_ = 0;
  sockaddr_in peer_{};
};

// The line of `request` that begins with `name`, with its line break.
std::string line_of(const std::string& request, const std::string& name) {
  const size_t start = request.find("\r\n" + name) + 2;
  return request.substr(start, request.find("\r\n", start) + 2 - start);
}

std::string accepted(const std::string& request) {
  return "SIP/2.0 202 Accepted\r\n" + line_of(request, "Via:") + line_of(request, "CSeq:") +
         "Content-Length: 0\r\n\r\n";
}

std::string file_response(const std::string& sequence, const std::string& finished,
                          const std::string& body) {
  return "MESSAGE sip:0004F2000001@127.0.0.1 SIP/2.0\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK" +
         sequence +
         "\r\n"
         "From: <sip:proxy@127.0.0.1>;tag=a\r\n"
         "To: <sip:0004F2000001@127.0.0.1>\r\n"
         "Call-ID: " +
         sequence +
         "@server\r\n"
         "CSeq: 1 MESSAGE\r\n"
         "X-Zorbel-AppServer-ResponseType: FileResponse\r\n"
         "X-Zorbel-AppServer-ID: 5\r\n"
         "X-Zorbel-AppServer-Message-Sequence: " +
         sequence + "\r\n" + finished + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

phone::identity nobody() { return {"0004F2000001", nullptr, ""}; }

TEST(phone_device, retransmits_over_udp_and_counts_a_repeated_request_once) {
  bare_server server(SOCK_DGRAM);
  phone::device phone(nobody(), {.server = {"127.0.0.1", server.port()}});

  auto status = std::async(std::launch::async, [&] {
    return phone.send({{{phone::field::request_type, "Echo"}}, "hi"});
  });
  const std::string first = server.receive();
  const std::string again = server.receive();
  EXPECT_NE(first.find("MESSAGE sip:proxy@127.0.0.1:"), std::string::npos) << first;
  EXPECT_NE(first.find("\r\nUser-Agent: Zorbel T41 2.1.0\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\r\nX-Zorbel-AppServer-RequestType: Echo\r\n"), std::string::npos);
  EXPECT_EQ(again, first) << "unanswered, the request is sent again as it was";
  server.send(accepted(again));
  EXPECT_EQ(status.get(), 202);

  const std::string finished = "X-Zorbel-AppServer-Message-Finished: 1\r\n";
  for (const std::string& message :
       {file_response("1", finished, "def"), file_response("0", "", "abc"),
        file_response("0", "", "abc")}) {
    server.send(message);
    EXPECT_EQ(server.receive().substr(0, 16), "SIP/2.0 200 OK\r\n");
  }
  const std::optional<phone::answer> reply = phone.await_answer("5");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "abcdef");
  EXPECT_EQ(phone.received().size(), 2u);
}

TEST(phone_device, keeps_its_connection_and_reads_a_stream_in_pieces) {
  bare_server server(SOCK_STREAM);
  phone::device phone(
      nobody(), {.transport = phone::transport_kind::tcp, .server = {"127.0.0.1", server.port()}});
  server.accept_connection();

  auto status = std::async(std::launch::async, [&] {
    return phone.send({{{phone::field::request_type, "Echo"}}, "hi"});
  });
  const std::string request = server.receive();
  EXPECT_NE(request.find("SIP/2.0/TCP 127.0.0.1:" + std::to_string(phone.local().port)),
            std::string::npos)
      << request;
  EXPECT_NE(request.find(";transport=tcp>"), std::string::npos) << "the contact is on TCP";
  const std::string response = accepted(request);
  server.send(response.substr(0, 20));
  server.send(response.substr(20) + "\r\n");
  EXPECT_EQ(status.get(), 202);

  server.send(file_response("0", "X-Zorbel-AppServer-Message-Finished: 1\r\n", "whole"));
  EXPECT_EQ(server.receive().substr(0, 16), "SIP/2.0 200 OK\r\n");
  const std::optional<phone::answer> reply = phone.await_answer("5");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "whole");
}

// The server may send until the very end: what arrives while the phone goes away is still answered
// or dropped, never read through a transport that is being taken down.
TEST(phone_device, goes_away_cleanly_while_requests_arrive) {
  bare_server server(SOCK_DGRAM);
  for (int round = 0; round < 20; ++round) {
    auto phone = std::make_unique<phone::device>(
        nobody(), phone::device_options{.server = {"127.0.0.1", server.port()}});
    const int port = phone->local().port;
    std::atomic<bool> going{true};
    std::thread flood([&] {
      const int out = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(static_cast<uint16_t>(port));
      for (int sequence = 0; going; ++sequence) {
        const std::string message = file_response(std::to_string(sequence), "", "x");
        sendto(out, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      }
      close(out);
    });
    // The reader is busy with the flood when the phone goes.
    EXPECT_TRUE(phone->wait_received([](const auto& got) { return got.size() > 8; }));
    phone.reset();
    going = false;
    flood.join();
  }
}

}  // namespace
