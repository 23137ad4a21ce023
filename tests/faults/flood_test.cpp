// A flood of messages that no session stands behind (echoes, chunks of requests that never
// finish, handshakes that cannot succeed) from a sender that never answers what the host sends
// back. The host sheds what it cannot hold with 503 instead of growing, and the phones that were
// provisioned before keep their sessions and are served once it is over.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>

#include "tests/faults/office.h"

namespace {

constexpr int phones = 4;
// The whole flood; FLOOD_MESSAGES sets a shorter one.
constexpr long flood_messages = 200000;
constexpr long long memory_bound = 1ll << 30;
constexpr char number_mark[] = "NNNNNNNNNN";  // Replaced in each copy by the copy's number.

// A MESSAGE to the module's user from the endpoint "phones", with the protocol fields given.
std::string flood_text(int port, int own_port, const phone::headers& fields,
                       const std::string& body) {
  const std::string here = "127.0.0.1:" + std::to_string(own_port);
  phone::sip_message message{.method = "MESSAGE",
                             .uri = "sip:proxy@127.0.0.1:" + std::to_string(port)};
  message.headers = {
      {"Via", "SIP/2.0/UDP " + here + ";branch=z9hG4bK" + number_mark + ";rport"},
      {"Max-Forwards", "70"},
      {"From", "<sip:phones@" + here + ">;tag=" + number_mark},
      {"To", "<sip:proxy@127.0.0.1:" + std::to_string(port) + ">"},
      {"Call-ID", std::string(number_mark) + "@flood"},
      {"CSeq", "1 MESSAGE"},
      {"Contact", "<sip:phones@" + here + ">"},
      {"User-Agent", "Zorbel T41 2.1.0"},
      {"Content-Type", "text/plain"},
  };
  message.headers.insert(message.headers.end(), fields.begin(), fields.end());
  message.body = body;
  return message.text();
}

// Sends copies of prepared messages, each numbered afresh so that none is a retransmission,
// keeping a window of them unanswered so that the host's socket is not simply overrun. Answers
// nothing that the host sends it.
class flood {
 public:
  explicit flood(int port) : port_(port) {
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
    const int own = ntohs(address.sin_port);
    const std::string id = number_mark, mac = "00156500F100";
    kinds_ = {
        flood_text(port, own,
                   {{phone::field::request_type, "Echo"},
                    {phone::field::id, id},
                    {phone::field::mac, mac}},
                   "Are you there?"),
        flood_text(port, own,
                   {{phone::field::request_type, "Handshake"},
                    {phone::field::id, id},
                    {phone::field::mac, mac},
                    {phone::field::sequence, "0"}},
                   std::string(400, 'c')),
        flood_text(port, own,
                   {{phone::field::request_type, "Handshake"},
                    {phone::field::id, id},
                    {phone::field::mac, mac}},
                   "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n"),
    };
    server_ = address;
    server_.sin_port = htons(static_cast<uint16_t>(port_));
  }
  ~flood() { close(socket_); }

  // Sends `count` messages, the kinds in turn. The final statuses answered, by status.
  std::map<int, long> send(long count) {
    constexpr long window = 256;
    std::map<int, long> statuses;
    long sent = 0, unanswered = 0;
    while (sent < count) {
      while (unanswered < window && sent < count) {
        std::string text = kinds_[sent % kinds_.size()];
        const std::string number = std::to_string(1000000000 + sent);
        for (size_t at = text.find(number_mark); at != std::string::npos;
             at = text.find(number_mark, at)) {
          text.replace(at, number.size(), number);
        }
        sendto(socket_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&server_),
               sizeof server_);
        ++sent;
        ++unanswered;
      }
      // What does not come back soon was lost to a full socket; the window moves on without it.
      pollfd ready{socket_, POLLIN, 0};
      if (poll(&ready, 1, 200) <= 0) {
        unanswered = 0;
        continue;
      }
      char data[65536];
      long got;
      while ((got = recv(socket_, data, sizeof data, MSG_DONTWAIT)) > 0) {
        const std::string_view reply(data, static_cast<size_t>(got));
        if (!reply.starts_with("SIP/2.0 ")) continue;  // The host's own requests go unanswered.
        ++statuses[std::atoi(reply.substr(8, 3).data())];
        if (unanswered > 0) --unanswered;
      }
    }
    return statuses;
  }

 private:
  int port_;
  int socket_ = -1;
  sockaddr_in server_{};
  std::vector<std::string> kinds_;
};

TEST(flood, the_host_sheds_a_flood_and_then_serves_its_phones) {
  faults::office office(phones);
  ASSERT_TRUE(office.start()) << office.host().err();
  std::vector<std::unique_ptr<phone::device>> provisioned;
  for (int which = 0; which < phones; ++which) {
    provisioned.push_back(office.phone(which));
    ASSERT_EQ(faults::provision(*provisioned.back(), which), "") << office.host().err();
  }

  const char* const asked = std::getenv("FLOOD_MESSAGES");
  const long count = asked ? std::atol(asked) : flood_messages;
  const auto statuses = flood(office.port()).send(count);
  const long long peak = faults::peak_memory(office.host().pid());
  std::cout << "flood of " << count << ": peak memory " << peak / (1 << 20) << " MiB;";
  for (const auto& [status, times] : statuses) std::cout << " " << status << " x" << times;
  std::cout << "\n";
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, memory_bound);
  for (const auto& [status, times] : statuses) {
    EXPECT_TRUE(status == 202 || status == 503) << status;
  }

  // Once the flood is over, each phone goes on with the session and the token it had.
  for (int which = 0; which < phones; ++which) {
    phone::device& phone = *provisioned[which];
    const std::string session = phone.session();
    std::optional<phone::answer> verified;
    EXPECT_TRUE(rig::wait_until([&] { return (verified = phone.verify()).has_value(); },
                                std::chrono::seconds(60)));
    EXPECT_EQ(faults::failure_of("verify", verified), "") << faults::name_of(which);
    if (verified) {
      EXPECT_EQ(verified->session, session);
    }
    EXPECT_EQ(faults::configuration_of(phone, which), "") << faults::name_of(which);
  }
  EXPECT_LT(faults::peak_memory(office.host().pid()), memory_bound);
  EXPECT_EQ(office.stop(SIGTERM), 0);
}

}  // namespace
