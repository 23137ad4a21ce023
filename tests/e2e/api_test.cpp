// The app-server API from end to end: a simulated phone on the real binary calls a method that a
// manager client on a real TCP connection registered, and gets the client's answer in JSON and in
// XML; the client pushes an event that the phone receives. Then, in a host booted in this process
// with the real module, a request that nobody answers expires on the host's clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/clock.h"
#include "tests/e2e/app_office.h"

namespace {

using app_office::header_of;

constexpr char credentials[] = "X-Zorbel-AppServer-Digest-Auth=alice:1111\r\n";
constexpr char pjsip_conf[] = "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n";

std::string office() {
  return "[alice]\ntype = phone\nmac = " + app_office::desk_phone().mac +
         "\npin = 1111\nline = alice_line\nnetwork = lan\n"
         "[alice_line]\ntype = line\nexten = 201\nsecret = alice-secret\n"
         "[lan]\ntype = network\ncidr = 127.0.0.0/8\nregistration_address = 127.0.0.1\n";
}

// The module's settings for a host booted in this process, its certificates written to `folder`.
std::string module_settings(const rig::scratch_folder& folder) {
  folder.write("trust.pem", app_office::trusted().certificate());
  folder.write("server.pem", app_office::trusted().certificate());
  return "[general]\ntrust_certificate = " + folder.path() +
         "/trust.pem\nserver_certificate = " + folder.path() + "/server.pem\nmessage_delay = 0\n" +
         office();
}

// alice's phone, shaken hands with the PJSIP stack at `port`.
std::unique_ptr<phone::device> phone_at(int port) {
  auto made = std::make_unique<phone::device>(
      phone::copy_of(app_office::desk_phone()),
      phone::device_options{.server = {"127.0.0.1", port}, .user = "phones"});
  const auto shaken = made->handshake();
  EXPECT_TRUE(shaken && shaken->error == 0 && shaken->problem.empty());
  return made;
}

// A manager client of the real binary has registered the method office.lookup.
class api : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.booted()) << host_.log();
    EXPECT_TRUE(
        host_.manager().send("Action: KVEXMessageRegister\r\nMethod: office.lookup\r\n\r\n"));
    ASSERT_EQ(host_.manager().read_block(), "Response: Success\r\n\r\n");
  }

  // Sends the request, answers its event with `answer` and returns the event and what the phone
  // got.
  std::pair<std::string, std::optional<phone::answer>> forward(const std::string& request,
                                                               const std::string& answer) {
    auto asked = std::async(std::launch::async, [&] {
      return host_.phone().request("HalvoranRequest", credentials + request);
    });
    const std::string event = host_.manager().read_block_starting("Event: KVEXMessage\r\n");
    EXPECT_TRUE(host_.manager().send("Action: KVEXMessageResponse\r\nRequestID: " +
                                     header_of(event, "RequestID") + "\r\n" + answer + "\r\n"));
    EXPECT_EQ(host_.manager().read_block_starting("Response: "), "Response: Success\r\n\r\n");
    return {event, asked.get()};
  }

  app_office::host host_{{{"pjsip.conf", pjsip_conf}}, office()};
};

TEST_F(api, a_manager_client_answers_a_json_request) {
  const auto [event, answered] =
      forward("{\"request\":{\"method\":\"office.lookup\",\"parameters\":{\"q\":\"ann\"}}}",
              "Format: JSON\r\nResponse: found\r\n");
  EXPECT_EQ(header_of(event, "Method"), "office.lookup");
  EXPECT_EQ(header_of(event, "Format"), "JSON");
  EXPECT_EQ(header_of(event, "Parameters"), "{\"q\":\"ann\"}");
  ASSERT_TRUE(answered) << host_.log();
  EXPECT_EQ(answered->type, "HalvoranResponse");
  EXPECT_EQ(answered->body,
            std::string(app_office::answer_prefix) +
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
  ASSERT_TRUE(answered) << host_.log();
  EXPECT_EQ(answered->body,
            std::string(app_office::answer_prefix) +
                "\r\n\r\n<response method=\"office.lookup\">\r\n<result><entry name=\"ann\"/>"
                "</result>\r\n</response>\r\n");
}

TEST_F(api, a_manager_client_sends_an_event_to_the_phone) {
  ASSERT_EQ(host_.phone().token({.username = "alice_line"})->error,
            0);  // The phone's address is known.
  ASSERT_TRUE(host_.manager().send(
      "Action: KVEXMessageSend\r\nPhoneName: alice\r\nMethod: office.notice\r\n"
      "Message: hello\r\nActionID: n1\r\n\r\n"));
  EXPECT_EQ(host_.manager().read_block_starting("Response: "),
            "Response: Success\r\nActionID: n1\r\n\r\n");
  const auto event = host_.phone().await_event("office.notice");
  ASSERT_TRUE(event) << host_.log();
  EXPECT_EQ(event->body, "hello");
  EXPECT_TRUE(host_.manager().send(
      "Action: KVEXMessageSend\r\nPhoneName: nobody\r\nMethod: office.notice\r\n\r\n"));
  EXPECT_EQ(host_.manager().read_block_starting("Response: "), "Response: Failure\r\n\r\n");
}

TEST_F(api, the_echo_method_is_answered_by_the_module) {
  const auto answered = host_.phone().request(
      "HalvoranRequest",
      std::string(credentials) +
          "{\"request\":{\"method\":\"test.kvex.api.echo\",\"parameters\":{\"a\":\"b\"}}}");
  ASSERT_TRUE(answered) << host_.log();
  EXPECT_EQ(answered->body,
            std::string(app_office::answer_prefix) +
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
      {{"pjsip.conf", pjsip_conf}, {"res_zorbel_phone.conf", module_settings(settings_folder)}},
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
