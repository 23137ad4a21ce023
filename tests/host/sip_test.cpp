// The host's SIP stacks on real sockets: MESSAGE requests in through the interpreted dialplan to a
// test technology, host messages out to a socket of the test, refusals, and malformed input.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "halvoran/message.h"
#include "halvoran/pbx.h"
#include "halvoran/res_pjsip.h"
#include "host/message/message.h"
#include "host/sip/directory.h"
#include "support/text.h"
#include "tests/rig/rig.h"

namespace {

using support::format;

// A socket of the test on 127.0.0.1: a datagram one, or a stream connected to `port`.
class peer {
 public:
  explicit peer(int type, int port = 0) : fd_(socket(AF_INET, type, 0)) {
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto* const raw = reinterpret_cast<sockaddr*>(&address);
    if (type == SOCK_STREAM) {
      EXPECT_EQ(connect(fd_, raw, sizeof address), 0);
    } else {
      EXPECT_EQ(bind(fd_, raw, sizeof address), 0);
    }
    socklen_t size = sizeof address;
    getsockname(fd_, raw, &size);
    port_ = ntohs(address.sin_port);
  }
  peer(const peer&) = delete;
  peer& operator=(const peer&) = delete;
  ~peer() { close(fd_); }

  int port() const { return port_; }

  void send_to(int port, const std::string& data) const {
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  void send(const std::string& data) const { ::send(fd_, data.data(), data.size(), 0); }

  // The next whole SIP message, framed by its Content-Length on a stream; none after ten seconds.
  std::optional<std::string> receive() {
    while (true) {
      if (const auto framed = take_message()) return framed;
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 10000) != 1) return std::nullopt;
      char data[65536];
      const ssize_t length = recv(fd_, data, sizeof data, 0);
      if (length <= 0) return std::nullopt;
      buffer_.append(data, length);
    }
  }

 private:
  std::optional<std::string> take_message() {
    const size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    const size_t length = end + 4 + header_length(buffer_.substr(0, end + 2));
    if (buffer_.size() < length) return std::nullopt;
    std::string message = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return message;
  }
  static size_t header_length(const std::string& head);

  int fd_;
  int port_ = 0;
  std::string buffer_;
};

// The value of the first header line of that name, ignoring case; none when there is none.
std::optional<std::string> header(const std::string& message, std::string_view name) {
  for (const std::string_view line : support::split(message, '\n')) {
    const auto parts = support::split_once(line, ':');
    if (parts.tail && support::iequals(support::trim(parts.head), name)) {
      return std::string(support::trim(*parts.tail));
    }
  }
  return std::nullopt;
}

size_t peer::header_length(const std::string& head) {
  return std::stoul(header(head, "Content-Length").value_or("0"));
}

int status_of(const std::string& response) {
  return response.starts_with("SIP/2.0 ") ? std::stoi(response.substr(8, 3)) : 0;
}

std::string body_of(const std::string& message) {
  return message.substr(message.find("\r\n\r\n") + 4);
}

struct request_fields {
  std::string user = "proxy";
  std::string from_user = "alice";
  std::string extra;  // Whole header lines.
  std::string body = "hello";
};

std::string message_request(const request_fields& fields, const char* transport, int local_port,
                            int host_port, const std::string& call_id) {
  return format(
      "MESSAGE sip:%s@127.0.0.1:%d SIP/2.0\r\n"
      "Via: SIP/2.0/%s 127.0.0.1:%d;branch=z9hG4bK%s\r\n"
      "From: <sip:%s@127.0.0.1:%d>;tag=f%s\r\n"
      "To: <sip:%s@127.0.0.1:%d>\r\n"
      "Call-ID: %s\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\n"
      "Contact: <sip:%s@127.0.0.1:%d;transport=%s>\r\n"
      "%sContent-Type: text/plain\r\nContent-Length: %zu\r\n\r\n%s",
      fields.user.c_str(), host_port, transport, local_port, call_id.c_str(),
      fields.from_user.c_str(), local_port, call_id.c_str(), fields.user.c_str(), host_port,
      call_id.c_str(), fields.from_user.c_str(), local_port, transport, fields.extra.c_str(),
      fields.body.size(), fields.body.c_str());
}

// A 200 for a request that the host sent, so that it stops sending it again.
std::string answer(const std::string& request) {
  std::string response = "SIP/2.0 200 OK\r\n";
  for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"}) {
    response += format("%s: %s\r\n", name, header(request, name).value_or("").c_str());
  }
  return response + "Content-Length: 0\r\n\r\n";
}

struct delivery {
  std::string to;
  std::string body;
  std::vector<halvoran::msg_variable> variables;

  std::optional<std::string> variable(std::string_view name) const {
    for (const auto& each : variables) {
      if (support::iequals(each.name, name)) return each.value;
    }
    return std::nullopt;
  }
};

std::mutex deliveries_lock;
std::vector<delivery> deliveries;

int record(hlv_msg* msg, const char* to, const char*) {
  const std::scoped_lock lock(deliveries_lock);
  deliveries.push_back({to, hlv_msg_get_body(msg), halvoran::msg_variables(*msg)});
  return 0;
}
const hlv_msg_tech test_tech{"test", record};

// Hands back "carol" for any request with an X-Identify header.
hlv_sip_endpoint* identify_carol(pjsip_rx_data* request) {
  const pj_str_t name{"x-identify", 10};
  if (!pjsip_msg_find_hdr_by_name(request->msg, &name)) return nullptr;
  return halvoran::sip_find_endpoint("carol").release();
}
const hlv_sip_endpoint_identifier carol_identifier{identify_carol};

const int pjsip_port = rig::free_port();
const int sip_port = rig::free_port();

constexpr const char* pjsip_conf =
    "[alice]\ntype = endpoint\ncontext = incoming\n"
    "[alice]\ntype = aor\n"
    "[carol]\ntype = endpoint\ncontext = identified\n"
    "[bob]\ntype = aor\ncontext = nowhere\n";

class sip_stacks : public testing::Test {
 protected:
  static halvoran::host_settings listening() { return rig::listening_on(pjsip_port, sip_port); }

  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(hlv_msg_tech_register(&test_tech), 0);
    ASSERT_EQ(hlv_sip_register_endpoint_identifier(&carol_identifier), 0);
    const struct {
      const char* context;
      const char* extension;
      const char* application;
      const char* data;
    } plan[] = {
        {"incoming", "proxy", "MessageSend", "test:incoming"},
        {"identified", "proxy", "MessageSend", "test:identified"},
        {"sipmsgs", "proxy", "MessageSend", "test:sipmsgs"},
        {"outgoing", "send", "MessageSend", "${MESSAGE_DATA(X-Destination)},proxy"},
    };
    for (const auto& row : plan) {
      ASSERT_EQ(hlv_context_find_or_create(row.context, "sip_test"), 0);
      ASSERT_EQ(hlv_add_extension(row.context, 1, row.extension, 1, nullptr, row.application,
                                  row.data, "sip_test"),
                0);
    }
    const std::scoped_lock lock(deliveries_lock);
    deliveries.clear();
  }

  void TearDown() override {
    hlv_sip_unregister_endpoint_identifier(&carol_identifier);
    hlv_msg_tech_unregister(&test_tech);
    hlv_context_destroy(nullptr, "sip_test");
  }

  static std::optional<delivery> delivered() {
    if (!rig::wait_until([] {
          const std::scoped_lock lock(deliveries_lock);
          return !deliveries.empty();
        })) {
      return std::nullopt;
    }
    const std::scoped_lock lock(deliveries_lock);
    return deliveries.front();
  }

  // Sends a host message through the dialplan to `destination`.
  static void queue(const std::string& destination, const std::string& body,
                    std::initializer_list<std::pair<const char*, const char*>> outbound) {
    hlv_msg* const msg = hlv_msg_alloc();
    ASSERT_NE(msg, nullptr);
    hlv_msg_set_context(msg, "outgoing");
    hlv_msg_set_exten(msg, "send");
    hlv_msg_set_body(msg, body.c_str());
    hlv_msg_set_var(msg, "X-Destination", destination.c_str());
    hlv_msg_set_var(msg, "X-Private", "not a header");
    for (const auto& [name, value] : outbound) hlv_msg_set_var_outbound(msg, name, value);
    ASSERT_EQ(hlv_msg_queue(msg), 0);
  }

  rig::host host_{{{"pjsip.conf", pjsip_conf},
                   {"sip.conf",
                    "[general]\naccept_outofcall_message = yes\n"
                    "outofcall_message_context = sipmsgs\n[dave]\ncontext = elsewhere\n"}},
                  listening()};
};

struct inbound_case {
  const char* name;
  int host_port;
  int type;
  request_fields fields;
  const char* sink;
  const char* prefix;
  const char* transport;  // PJSIP_TRANSPORT, or null where there is none.
};

TEST_F(sip_stacks, message_to_proxy_reaches_its_context_with_headers_and_routing_variables) {
  const inbound_case cases[] = {
      {"pjsip-udp", pjsip_port, SOCK_DGRAM, {}, "test:incoming", "PJSIP", "udp"},
      {"pjsip-tcp", pjsip_port, SOCK_STREAM, {}, "test:incoming", "PJSIP", "tcp"},
      {"identified",
       pjsip_port,
       SOCK_DGRAM,
       {.from_user = "mallory", .extra = "X-Identify: yes\r\n"},
       "test:identified",
       "PJSIP",
       "udp"},
      {"sip-driver", sip_port, SOCK_DGRAM, {.from_user = "dave"}, "test:sipmsgs", "SIP", nullptr},
  };
  for (const inbound_case& each : cases) {
    SCOPED_TRACE(each.name);
    {
      const std::scoped_lock lock(deliveries_lock);
      deliveries.clear();
    }
    peer phone(each.type, each.type == SOCK_STREAM ? each.host_port : 0);
    request_fields fields = each.fields;
    // A header may not stand in for the stack's own variables.
    fields.extra += format("X-Zorbel-Session: 42\r\n%s_RECVADDR: 10.9.9.9:1\r\n", each.prefix);
    fields.body = "<request/>";
    const std::string transport = each.type == SOCK_STREAM ? "tcp" : "udp";
    const std::string request =
        message_request(fields, transport.c_str(), phone.port(), each.host_port, each.name);
    if (each.type == SOCK_STREAM) {
      phone.send(request);
    } else {
      phone.send_to(each.host_port, request);
    }
    const auto response = phone.receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(status_of(*response), 202);

    const auto got = delivered();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->to, each.sink);
    EXPECT_EQ(got->body, "<request/>");
    EXPECT_EQ(got->variable("x-zorbel-session"), "42");
    EXPECT_EQ(got->variable("Call-ID"), each.name);
    const std::string prefix = each.prefix;
    EXPECT_EQ(got->variable(prefix + "_RECVADDR"), format("127.0.0.1:%d", phone.port()));
    EXPECT_EQ(got->variable(prefix + "_FULLCONTACT"),
              format("sip:%s@127.0.0.1:%d;transport=%s", fields.from_user.c_str(), phone.port(),
                     transport.c_str()));
    EXPECT_EQ(got->variable("PJSIP_TRANSPORT"),
              each.transport ? std::optional<std::string>(each.transport) : std::nullopt);
  }
}

TEST_F(sip_stacks, other_users_and_unknown_endpoints_are_refused_until_configured) {
  peer phone(SOCK_DGRAM);
  const auto status = [&](const request_fields& fields, const std::string& call_id) {
    phone.send_to(pjsip_port, message_request(fields, "UDP", phone.port(), pjsip_port, call_id));
    const auto response = phone.receive();
    return response ? status_of(*response) : 0;
  };
  EXPECT_EQ(status({.user = "bob"}, "user-bob"), 404);
  const int unknown = status({.from_user = "mallory"}, "mallory-1");
  EXPECT_TRUE(unknown == 403 || unknown == 404) << unknown;
  // "bob" is only an AOR, which has no context.
  const int not_endpoint = status({.from_user = "bob"}, "bob-1");
  EXPECT_TRUE(not_endpoint == 403 || not_endpoint == 404) << not_endpoint;

  host_.folder().write(
      "pjsip.conf", std::string(pjsip_conf) + "[mallory]\ntype = endpoint\ncontext = incoming\n");
  halvoran::reload_services();
  EXPECT_EQ(status({.from_user = "mallory"}, "mallory-2"), 202);
  ASSERT_TRUE(delivered());
  // A malformed file changes nothing that runs.
  host_.folder().write("pjsip.conf", "[broken\ntype\n");
  halvoran::reload_services();
  EXPECT_EQ(status({.from_user = "mallory"}, "mallory-3"), 202);
}

TEST_F(sip_stacks, copies_of_a_message_are_routed_once_and_answered_alike) {
  peer phone(SOCK_DGRAM);
  // The stack remembers answers across restarts in one process: each run copies a request new to
  // it.
  static int run = 0;
  ++run;
  const std::string request =
      message_request({}, "UDP", phone.port(), pjsip_port, format("copied-%d", run));
  // Copies close behind the first find it still on its way and get nothing yet; once it is
  // answered, a copy gets its answer again.
  for (int copy = 0; copy < 3; ++copy) phone.send_to(pjsip_port, request);
  const auto first = phone.receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(status_of(*first), 202) << *first;
  phone.send_to(pjsip_port, request);
  // The messages of a peer are routed in the order they came, so once this one is through no
  // copy of the first is still on its way.
  const std::string next = format("next-%d", run);
  phone.send_to(pjsip_port,
                message_request({.body = "next"}, "UDP", phone.port(), pjsip_port, next));
  int answers = 1;
  while (true) {
    const auto response = phone.receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(status_of(*response), 202) << *response;
    if (header(*response, "Call-ID") == next) break;
    ++answers;
  }
  EXPECT_GE(answers, 2);
  ASSERT_TRUE(rig::wait_until([] {
    const std::scoped_lock lock(deliveries_lock);
    return deliveries.size() == 2;
  }));
  const std::scoped_lock lock(deliveries_lock);
  EXPECT_EQ(deliveries[0].body, "hello");
  EXPECT_EQ(deliveries[1].body, "next");
}

TEST_F(sip_stacks, malformed_datagrams_are_answered_400_or_dropped) {
  // Each its own transaction, so that none passes for a copy of another.
  int index = 0;
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = message_request({}, "UDP", 0, pjsip_port, format("m%d", ++index));
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string datagrams[] = {
      "garbage\r\n\r\n",
      std::string("\0\xff\x01\x02MESSAGE", 11),
      replaced("SIP/2.0\r\n", "\r\n"),
      replaced("Via: SIP/2.0/UDP", "X-Was-Via:"),
      replaced("CSeq: 1 MESSAGE", "CSeq: one MESSAGE"),
      replaced("CSeq: 1 MESSAGE", "CSeq: 1 INVITE"),
      replaced("Max-Forwards: 70\r\n", "Max-Forwards 70\r\n"),
      replaced("Content-Length: 5", "Content-Length: 5000"),
      replaced("Content-Length: 5", "Content-Length: -5"),
      replaced("To: <sip:", "X-Was-To: <sip:"),
      replaced("CSeq: 1 MESSAGE\r\n", ""),
      replaced("Call-ID: m", "Call-ID:\r\nX-Was-Call-ID: m"),
  };
  peer phone(SOCK_DGRAM);
  for (const std::string& each : datagrams) phone.send_to(pjsip_port, each);
  // The stack answers in order, so the answer to a good request comes after all others.
  phone.send_to(pjsip_port, message_request({}, "UDP", phone.port(), pjsip_port, "after"));
  while (true) {
    const auto response = phone.receive();
    ASSERT_TRUE(response) << "the host stopped answering";
    if (header(*response, "Call-ID") == "after") {
      EXPECT_EQ(status_of(*response), 202);
      break;
    }
    EXPECT_EQ(status_of(*response), 400) << *response;
  }
}

TEST_F(sip_stacks, host_message_arrives_with_its_headers_request_uri_and_no_injection) {
  peer phone(SOCK_DGRAM);
  const std::string destination = format("pjsip:127.0.0.1:%d", phone.port());
  const std::string request_uri = format("sip:phone@127.0.0.1:%d", phone.port());
  queue(destination, "first",
        {{"X-Zorbel-Transaction", "7\r\nInjected: yes"},
         {"Request-URI", request_uri.c_str()},
         {"X-Bad\r\nInjected", "yes"},
         {"Call-ID", "forged"}});
  queue(destination, "second", {{"Content-Type", "application/xml"}});
  queue(destination, "third", {});

  std::vector<std::string> received;
  while (received.size() < 3) {
    const auto request = phone.receive();
    ASSERT_TRUE(request);
    phone.send_to(pjsip_port, answer(*request));
    const bool again = std::ranges::any_of(received, [&](const std::string& earlier) {
      return header(earlier, "Call-ID") == header(*request, "Call-ID");
    });
    if (!again) received.push_back(*request);
  }
  const std::string& first = received[0];
  EXPECT_TRUE(first.starts_with("MESSAGE " + request_uri + " SIP/2.0\r\n")) << first;
  EXPECT_EQ(header(first, "X-Zorbel-Transaction"), "7  Injected: yes");
  EXPECT_EQ(header(first, "Injected"), std::nullopt) << first;
  EXPECT_EQ(header(first, "X-Private"), std::nullopt);
  EXPECT_NE(header(first, "Call-ID"), "forged");
  EXPECT_EQ(header(first, "Content-Type"), "text/plain");
  EXPECT_EQ(header(first, "From").value_or("").substr(0, 32),
            format("<sip:proxy@127.0.0.1:%d>;tag=", pjsip_port).substr(0, 32));
  EXPECT_EQ(header(first, "To"), "<" + request_uri + ">");
  EXPECT_EQ(body_of(first), "first");

  EXPECT_TRUE(
      received[1].starts_with(format("MESSAGE sip:127.0.0.1:%d SIP/2.0\r\n", phone.port())));
  EXPECT_EQ(header(received[1], "Content-Type"), "application/xml");
  EXPECT_EQ(body_of(received[1]), "second");
  EXPECT_EQ(body_of(received[2]), "third");

  // A peer that has not registered has nowhere to be reached.
  hlv_msg* const msg = hlv_msg_alloc();
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(hlv_msg_send(msg, "pjsip:alice", "proxy"), -1);
}

TEST_F(sip_stacks, host_message_over_tcp_uses_the_connection_that_the_phone_opened) {
  peer phone(SOCK_STREAM, pjsip_port);
  phone.send(message_request({}, "TCP", phone.port(), pjsip_port, "opening"));
  const auto response = phone.receive();
  ASSERT_TRUE(response);
  EXPECT_EQ(status_of(*response), 202);

  queue(format("pjsip:127.0.0.1:%d;transport=tcp", phone.port()), "over tcp",
        {{"X-Zorbel-Transaction", "8"}});
  const auto request = phone.receive();
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->starts_with(format("MESSAGE sip:127.0.0.1:%d SIP/2.0\r\n", phone.port())))
      << *request;
  EXPECT_EQ(header(*request, "X-Zorbel-Transaction"), "8");
  EXPECT_EQ(body_of(*request), "over tcp");
  phone.send(answer(*request));
}

TEST(sip_listen, port_in_use_fails_the_boot) {
  const int listening = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{.sin_family = AF_INET, .sin_port = 0};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listening, 1), 0);
  socklen_t size = sizeof address;
  getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size);
  halvoran::host_settings settings;
  settings.pjsip_listen = format("127.0.0.1:%d", ntohs(address.sin_port));
  {
    const rig::host host({}, settings);
    EXPECT_FALSE(host.booted());
  }
  close(listening);
}

}  // namespace
