// The app-server API from end to end: a simulated phone on the real binary calls a method that a
// manager client on a real TCP connection registered, and gets the client's answer in JSON and in
// XML; the client pushes an event that the phone receives. Then, in a host booted in this process
// with the real module, a request that nobody answers expires on the host's clock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/clock.h"
#include "tests/phone/device.h"
#include "tests/rig/manager_client.h"
#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace {

const phone::authority& trusted() {
  static const phone::authority made("Api Test Authority", 1024);
  return made;
}

const phone::identity& alice_phone() {
  static const phone::identity made = trusted().issue(phone::random_mac(), {.bits = 1024});
  return made;
}

constexpr char prefix[] = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n\r\n";
constexpr char credentials[] = "X-Zorbel-AppServer-Digest-Auth=alice:1111\r\n";

// The value of a header line of an event block; "" when absent.
std::string header_of(const std::string& block, const std::string& name) {
  const std::string start = name + ": ";
  for (size_t line = 0; line < block.size();) {
    const size_t end = block.find("\r\n", line);
    if (block.compare(line, start.size(), start) == 0) {
      return block.substr(line + start.size(), end - line - start.size());
    }
    if (end == std::string::npos) break;
    line = end + 2;
  }
  return "";
}

std::string office() {
  return "[alice]\ntype = phone\nmac = " + alice_phone().mac +
         "\npin = 1111\nline = alice_line\nnetwork = lan\n"
         "[alice_line]\ntype = line\nexten = 201\nsecret = alice-secret\n"
         "[lan]\ntype = network\ncidr = 127.0.0.0/8\nregistration_address = 127.0.0.1\n";
}

std::string module_settings(const rig::scratch_folder& folder) {
  folder.write("trust.pem", trusted().certificate());
  folder.write("server.pem", trusted().certificate());
  return "[general]\ntrust_certificate = " + folder.path() +
         "/trust.pem\nserver_certificate = " + folder.path() + "/server.pem\nmessage_delay = 0\n" +
         office();
}

std::unique_ptr<phone::device> phone_at(int port) {
  const phone::identity& who = alice_phone();
  EVP_PKEY_up_ref(who.key.get());
  auto made = std::make_unique<phone::device>(
      phone::identity{who.mac, phone::private_key(who.key.get()), who.certificate},
      phone::device_options{.server = {"127.0.0.1", port}, .user = "phones"});
  const auto shaken = made->handshake();
  EXPECT_TRUE(shaken && shaken->error == 0 && shaken->problem.empty());
  return made;
}

class api : public testing::Test {
 protected:
  void SetUp() override {
    port_ = rig::free_port();
    manager_port_ = rig::free_port();
    folder_.write("halvoran.conf", "[listen]\npjsip = 127.0.0.1:" + std::to_string(port_) +
                                       "\nmanager = 127.0.0.1:" + std::to_string(manager_port_) +
                                       "\n[manager]\nusername = admin\nsecret = sesame\n");
    folder_.write("pjsip.conf",
                  "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n");
    folder_.write("res_zorbel_phone.conf", module_settings(folder_));
    host_ = std::make_unique<rig::child>(
        std::vector<std::string>{HALVORAN_BINARY, "-C", folder_.path()});
    ASSERT_TRUE(host_->wait_for_line("Halvoran ready")) << host_->err();
    client_ = std::make_unique<rig::manager_client>(manager_port_);
    ASSERT_TRUE(client_->log_in());
    EXPECT_TRUE(client_->send("Action: KVEXMessageRegister\r\nMethod: office.lookup\r\n\r\n"));
    ASSERT_EQ(client_->read_block(), "Response: Success\r\n\r\n");
    phone_ = phone_at(port_);
  }
  void TearDown() override { EXPECT_EQ(host_->stop(SIGTERM), 0) << host_->err(); }

  // Sends the request, answers its event with `answer` and returns the event and what the phone
  // got.
  std::pair<std::string, std::optional<phone::answer>> forward(const std::string& request,
                                                               const std::string& answer) {
    auto asked = std::async(std::launch::async, [&] {
      return phone_->request("HalvoranRequest", credentials + request);
    });
    const std::string event = client_->read_block_starting("Event: KVEXMessage\r\n");
    EXPECT_TRUE(client_->send("Action: KVEXMessageResponse\r\nRequestID: " +
                              header_of(event, "RequestID") + "\r\n" + answer + "\r\n"));
    EXPECT_EQ(client_->read_block_starting("Response: "), "Response: Success\r\n\r\n");
    return {event, asked.get()};
  }

  int port_ = 0;
  int manager_port_ = 0;
  rig::scratch_folder folder_;
  std::unique_ptr<rig::child> host_;
  std::unique_ptr<rig::manager_client> client_;
  std::unique_ptr<phone::device> phone_;
};

TEST_F(api, a_manager_client_answers_a_json_request) {
  const auto [event, answered] =
      forward("{\"request\":{\"method\":\"office.lookup\",\"parameters\":{\"q\":\"ann\"}}}",
              "Format: JSON\r\nResponse: found\r\n");
  EXPECT_EQ(header_of(event, "Method"), "office.lookup");
  EXPECT_EQ(header_of(event, "Format"), "JSON");
  EXPECT_EQ(header_of(event, "Parameters"), "{\"q\":\"ann\"}");
  ASSERT_TRUE(answered) << host_->err();
  EXPECT_EQ(answered->type, "HalvoranResponse");
  EXPECT_EQ(answered->body,
            std::string(prefix) +
                "\r\n\r\n{\"response\":{\"method\":\"office.lookup\",\"result\":\"found\"}}\r\n");
}

TEST_F(api, a_manager_client_answers_an_xml_request_whose_line_breaks_add_no_header) {
  const auto [event, answered] = forward(
      "<request method=\"office.lookup\"><parameters>ann\r\nInjected: yes</parameters></request>",
      "Format: XML\r\nResponse: <entry name=\"ann\"/>\r\n");
  EXPECT_EQ(header_of(event, "Format"), "XML");
  // XML reads the CR LF as one LF, which becomes one blank.
  EXPECT_EQ(header_of(event, "Parameters"), "ann Injected: yes");
  EXPECT_EQ(header_of(event, "Injected"), "");
  ASSERT_TRUE(answered) << host_->err();
  EXPECT_EQ(answered->body,
            std::string(prefix) +
                "\r\n\r\n<response method=\"office.lookup\">\r\n<result><entry name=\"ann\"/>"
                "</result>\r\n</response>\r\n");
}

TEST_F(api, a_manager_client_sends_an_event_to_the_phone) {
  ASSERT_EQ(phone_->token({.username = "alice_line"})->error, 0);  // The phone's address is known.
  ASSERT_TRUE(
      client_->send("Action: KVEXMessageSend\r\nPhoneName: alice\r\nMethod: office.notice\r\n"
                    "Message: hello\r\nActionID: n1\r\n\r\n"));
  EXPECT_EQ(client_->read_block_starting("Response: "),
            "Response: Success\r\nActionID: n1\r\n\r\n");
  const auto event = phone_->await_event("office.notice");
  ASSERT_TRUE(event) << host_->err();
  EXPECT_EQ(event->body, "hello");
  EXPECT_TRUE(client_->send(
      "Action: KVEXMessageSend\r\nPhoneName: nobody\r\nMethod: office.notice\r\n\r\n"));
  EXPECT_EQ(client_->read_block_starting("Response: "), "Response: Failure\r\n\r\n");
}

TEST_F(api, the_echo_method_is_answered_by_the_module) {
  const auto answered = phone_->request(
      "HalvoranRequest",
      std::string(credentials) +
          "{\"request\":{\"method\":\"test.kvex.api.echo\",\"parameters\":{\"a\":\"b\"}}}");
  ASSERT_TRUE(answered) << host_->err();
  EXPECT_EQ(answered->body,
            std::string(prefix) +
                "{\"response\":{\"method\":\"test.kvex.api.echo\",\"result\":{\"a\":\"b\"}}}"
                "\r\n\r\n");
}

// ---- Expiry, with the real module loaded into a host in this process ----

// Everything written to standard error while it lives, readable meanwhile.
class stderr_tap {
 public:
  stderr_tap() {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    read_end_ = ends[0];
    saved_ = dup(STDERR_FILENO);
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
    reader_ = std::thread([this] {
      char buffer[4096];
      for (ssize_t size; (size = read(read_end_, buffer, sizeof buffer)) > 0;) {
        const std::scoped_lock lock(lock_);
        text_.append(buffer, static_cast<size_t>(size));
      }
    });
  }
  stderr_tap(const stderr_tap&) = delete;
  stderr_tap& operator=(const stderr_tap&) = delete;
  ~stderr_tap() {
    dup2(saved_, STDERR_FILENO);  // Closes the last write end, which ends the reader.
    close(saved_);
    reader_.join();
    close(read_end_);
  }
  bool saw(const std::string& part) {
    const std::scoped_lock lock(lock_);
    return text_.find(part) != std::string::npos;
  }

 private:
  int read_end_ = -1;
  int saved_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::string text_;
};

TEST(api_expiry, a_request_that_nobody_answers_expires_after_five_minutes) {
  const int port = rig::free_port();
  const int manager_port = rig::free_port();
  halvoran::host_settings settings = rig::listening_on(port);
  settings.module_directory = std::filesystem::path(PHONE_MODULE).parent_path().string();
  settings.manager_listen = rig::listen_at(manager_port);
  settings.manager_username = "admin";
  settings.manager_secret = "sesame";
  rig::scratch_folder settings_folder;
  const rig::held_clock clock;
  rig::host host(
      {{"pjsip.conf", "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n"},
       {"res_zorbel_phone.conf", module_settings(settings_folder)}},
      settings);
  ASSERT_TRUE(host.booted());
  rig::manager_client client(manager_port);
  ASSERT_TRUE(client.log_in());
  EXPECT_TRUE(client.send("Action: KVEXMessageRegister\r\nMethod: office.lookup\r\n\r\n"));
  ASSERT_EQ(client.read_block(), "Response: Success\r\n\r\n");
  const auto alice = phone_at(port);

  const std::string id = alice->next_id();
  for (const auto& chunk :
       alice->chunks_of(alice->request_fields("HalvoranRequest", id, true),
                        std::string(credentials) +
                            "{\"request\":{\"method\":\"office.lookup\",\"parameters\":{}}}",
                        true)) {
    ASSERT_EQ(alice->send(chunk), 202);
  }
  const std::string key =
      header_of(client.read_block_starting("Event: KVEXMessage\r\n"), "RequestID");
  ASSERT_FALSE(key.empty());

  stderr_tap log;
  halvoran::clock_advance(std::chrono::milliseconds(300000));
  EXPECT_TRUE(
      rig::wait_until([&] { return log.saw("No response to request (" + key + "), expired."); }));
  EXPECT_TRUE(client.send("Action: KVEXMessageResponse\r\nRequestID: " + key +
                          "\r\nFormat: JSON\r\nResponse: late\r\n\r\n"));
  EXPECT_EQ(client.read_block_starting("Response: "), "Response: Failure\r\n\r\n");
  // An answer to a later request arrives, and none ever came for the expired one.
  ASSERT_TRUE(alice->echo("after"));
  for (const auto& message : alice->received()) {
    EXPECT_NE(message.value("X-Zorbel-AppServer-ID"), id);
  }
}

}  // namespace
