// A phone's message reaches the module through the interpreted dialplan, and the module's answer
// reaches the phone, over real sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "halvoran/message.h"
#include "halvoran/utils.h"
#include "module/phone_config.h"
#include "module/phone_network_handler2.h"
#include "support/file.h"
#include "tests/rig/rig.h"

namespace zorbel {
namespace {

// One name in three places: the module's setting, the endpoint's context and the outgoing message.
// If they differ, a message enters a context where the module's routing is not built.
constexpr char context[] = "phones_in";

// What SIPp sends: one MESSAGE to the user proxy, answered 202.
constexpr char scenario[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="message to proxy">
  <send>
    <![CDATA[
      MESSAGE sip:proxy@[remote_ip]:[remote_port] SIP/2.0
      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
      From: <sip:kvex@[local_ip]:[local_port]>;tag=[call_number]
      To: <sip:proxy@[remote_ip]:[remote_port]>
      Call-ID: [call_id]
      CSeq: 1 MESSAGE
      Contact: <sip:phone@[local_ip]:[local_port]>
      Max-Forwards: 70
      X-Zorbel-AppServer-RequestType: Echo
      X-Zorbel-AppServer-ID: 42
      Content-Type: text/plain
      Content-Length: [len]

      hello module
    ]]>
  </send>
  <recv response="202"/>
</scenario>
)";

class routing : public testing::Test {
 protected:
  // The endpoint kvex matches the user in the From header of the scenario. Its context is the one
  // the module is told to use, so a MESSAGE from it lands in the module's routing.
  routing()
      : port_(rig::free_port()),
        host_({{"res_zorbel_phone.conf",
                std::string("[general]\npjsip_message_context = ") + context + "\n"},
               {"pjsip.conf", std::string("[kvex]\ntype = endpoint\ncontext = ") + context + "\n"}},
              rig::listening_on(port_)) {}

  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    // The settings build the routing; without the module's reading thread the test reads the
    // queue itself.
    ASSERT_EQ(load_phone_config(), 0);
    ASSERT_EQ(phone_network_handler2_init(), 0);
  }
  // Undoes SetUp in reverse, the handler before the settings it was started on. It also runs when
  // an assertion in SetUp fails.
  void TearDown() override {
    phone_network_handler2_destroy();
    phone_config_unload();
  }

  // Must stay declared before host_: members are initialized in this order, and the host's
  // settings are made from the port.
  int port_;
  rig::host host_;
};

TEST_F(routing, a_phones_message_reaches_the_read_queue_with_its_return_address) {
  host_.folder().write("scenario.xml", scenario);
  // Picked here and not left to SIPp, because the return addresses expected below contain it.
  const int phone_port = rig::free_port();
  // One call is made (-m 1) from a fixed local address and port. With -timeout_error a missing 202
  // becomes a failing exit status after ten seconds instead of a hang, and the log is printed with
  // the failed assertion.
  const std::string command = "sipp -sf " + host_.folder().path() +
                              "/scenario.xml -m 1 -i 127.0.0.1 -p " + std::to_string(phone_port) +
                              " -nostdin -timeout 10s -timeout_error " + rig::listen_at(port_) +
                              " >" + host_.folder().path() + "/sipp.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0)
      << support::read_file(host_.folder().path() + "/sipp.log").value_or("");

  const auto msg = phone_network_handler2_read_msg(10000);
  ASSERT_TRUE(msg);
  // SIPp ends the body's last line as it ends every line.
  EXPECT_STREQ(hlv_msg_get_body(msg.get()), "hello module\r\n");
  EXPECT_STREQ(hlv_msg_get_var(msg.get(), "X-Zorbel-AppServer-ID"), "42");
  // The return address is kept in two forms, both with the phone's port: the stack's prefix with
  // the bare address, and the full contact, whose user is "phone" from the Contact header and not
  // "kvex" from the From header.
  EXPECT_EQ(std::string(hlv_msg_get_var(msg.get(), "X-Zorbel-AppServer-Response-URI")),
            "pjsip:" + rig::listen_at(phone_port));
  EXPECT_EQ(std::string(hlv_msg_get_var(msg.get(), "X-Zorbel-AppServer-Response-FullContact")),
            "sip:phone@" + rig::listen_at(phone_port));
}

// A phone's socket that reads one datagram.
class phone_socket {
 public:
  // The port is left at zero, so the kernel picks a free one at the bind and getsockname reads it
  // back. A failed bind is reported with EXPECT because the fatal assertions return from the
  // function and cannot be used in a constructor.
  phone_socket() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }

  int port() const { return port_; }

  // Waits up to ten seconds. A timeout, an error and an empty datagram all give an empty string,
  // which the caller has to check before it takes the text apart.
  std::string receive() const {
    if (hlv_wait_for_input(fd_.get(), 10000) <= 0) return "";
    // Larger than the largest UDP payload, so a datagram is not cut short.
    char datagram[65536];
    const ssize_t size = recv(fd_.get(), datagram, sizeof datagram, 0);
    return size > 0 ? std::string(datagram, static_cast<size_t>(size)) : "";
  }

 private:
  support::descriptor fd_;
  int port_ = 0;
};

TEST_F(routing, a_message_of_the_module_reaches_the_phone_without_the_routing_variables) {
  // The socket is bound before the message is written, so the datagram waits in its buffer even if
  // it arrives before receive is called.
  const phone_socket phone;
  const std::string contact = "sip:phone@" + rig::listen_at(phone.port());
  auto msg = support::ref<hlv_msg>::adopt(hlv_msg_alloc());
  hlv_msg_set_context(msg.get(), context);
  hlv_msg_set_exten(msg.get(), "zorbel_phone_module");
  hlv_msg_set_var(msg.get(), "X-Zorbel-AppServer-ResponseType", "EchoResponse");
  hlv_msg_set_var(msg.get(), "X-Zorbel-AppServer-Response-URI",
                  ("pjsip:" + rig::listen_at(phone.port())).c_str());
  hlv_msg_set_var(msg.get(), "X-Zorbel-AppServer-Response-FullContact", contact.c_str());
  hlv_msg_set_body(msg.get(), "hello phone");
  // The reference is handed over, so msg must not be used after this line.
  ASSERT_EQ(phone_network_handler2_write_msg(std::move(msg)), 0);

  const std::string request = phone.receive();
  ASSERT_FALSE(request.empty());
  // The request line carries the full contact, not the address with the stack's prefix.
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "MESSAGE " + contact + " SIP/2.0");
  EXPECT_NE(request.find("\r\nX-Zorbel-AppServer-ResponseType: EchoResponse\r\n"),
            std::string::npos);
  // Only parts of the names are searched for, so the variables are caught under any prefix.
  EXPECT_EQ(request.find("Response-URI"), std::string::npos);
  EXPECT_EQ(request.find("FullContact"), std::string::npos);
  // Eleven is the length of "hello phone". The body must end the datagram, with no line end added.
  EXPECT_EQ(request.substr(request.size() - 11), "hello phone");
}

}  // namespace
}  // namespace zorbel
