/*
 * Drives the manager interface of a booted host over real TCP connections and through the
 * in-process hook, and compares replies byte for byte. The fixture registers two actions, one
 * giving a single reply and one a list, and counts calls of the first so that a test can prove
 * that a refused action did not run. A client hands out what it received strictly in order and
 * keeps the surplus, so the greeting has to be read first or expected at the front of the first
 * block. The last two tests boot hosts with settings of their own.
 */
#include "halvoran/manager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/manager.h"
#include "tests/rig/rig.h"

namespace {

// A manager client over TCP that reads what the host writes one block at a time.
class client {
 public:
  // A non-zero receive_buffer has to be set before connect, because the TCP window scale is
  // settled during the handshake; 0 keeps the system default. A failed connection is recorded for
  // connected() rather than reported here.
  explicit client(int port, int receive_buffer = 0) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (receive_buffer) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  client(const client&) = delete;
  client& operator=(const client&) = delete;
  ~client() { close(fd_); }

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a write to a closed connection into a failed check instead of a SIGPIPE
  // that would kill the whole test program.
  void send(const std::string& text) const {
    ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
  }

  // What comes up to and with `end`, or "" when the connection ends or nothing comes in time.
  std::string read_until(const std::string& end) {
    // One recv may bring several blocks or only part of one, so input_ is searched first and the
    // socket is read only while the end is missing. Each wait lasts at most 10 seconds.
    while (input_.find(end) == input_.npos) {
      pollfd polled{fd_, POLLIN, 0};
      if (poll(&polled, 1, 10'000) <= 0) return "";
      char buffer[65536];
      const ssize_t size = recv(fd_, buffer, sizeof buffer, 0);
      if (size <= 0) return "";
      input_.append(buffer, size);
    }
    // Bytes beyond the end stay for the next call: with "A\r\n\r\nB" buffered, read_block returns
    // "A\r\n\r\n" and leaves "B".
    const size_t length = input_.find(end) + end.size();
    std::string taken = input_.substr(0, length);
    input_.erase(0, length);
    return taken;
  }
  std::string read_block() { return read_until("\r\n\r\n"); }

  // Reads until the host closes the connection. The bytes read; -1 when it stays open.
  long read_to_end() {
    // Bytes that an earlier read left in the buffer count too, and the exchange empties it.
    long total = static_cast<long>(std::exchange(input_, {}).size());
    char buffer[65536];
    for (;;) {
      pollfd polled{fd_, POLLIN, 0};
      if (poll(&polled, 1, 10'000) <= 0) return -1;
      const ssize_t size = recv(fd_, buffer, sizeof buffer, 0);
      // An orderly close (0) and a reset (negative) both mean that the host ended the connection.
      if (size <= 0) return total;
      total += size;
    }
  }

  // The greeting ends with a single line break, not a blank line. If it was not read before, the
  // returned block therefore holds the greeting followed by the login reply.
  std::string login(const std::string& secret = "sesame") {
    send("Action: Login\r\nUsername: admin\r\nSecret: " + secret + "\r\n\r\n");
    return read_block();
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string input_;
};

const std::string accepted = "Response: Success\r\nMessage: Authentication accepted\r\n\r\n";

// Atomic because the host runs the action while the test's own thread is waiting for the reply.
std::atomic<int> echo_calls{0};

// Answers with the value of its Say header.
void echo(const support::manager_call& call) {
  ++echo_calls;
  call.send_ack(("echo " + std::string(call.header("say")) + "\n").c_str());
}

// A list of two items.
void list(const support::manager_call& call) {
  // The reply that opens the list, the items and the closing event are separate blocks. The 2
  // passed at the end is what the client sees as ListItems, so it must match the number of items
  // sent.
  call.start_list("Items follow");
  for (const char* item : {"one", "two"}) {
    call.send(support::manager_block()
                  .add("Event", "TestItem")
                  .add_unless_empty("ActionID", call.header("ActionID"))
                  .add("Item", item));
  }
  call.complete_list("TestListComplete", 2);
}

// Ends its lines with LF alone, so the refused logins also go through that form of input.
std::string login_action(const std::string& username, const std::string& secret) {
  return "Action: Login\nUsername: " + username + "\nSecret: " + secret + "\n\n";
}

class Manager : public ::testing::Test {
 protected:
  static halvoran::host_settings settings(int port, const std::string& secret) {
    halvoran::host_settings given;
    given.manager_listen = "127.0.0.1:" + std::to_string(port);
    given.manager_username = "admin";
    given.manager_secret = secret;
    return given;
  }

  void SetUp() override {
    ASSERT_EQ(hlv_manager_register2("TestEcho", 0, support::manager_action<echo>, nullptr), 0);
    ASSERT_EQ(hlv_manager_register2("TestList", 0, support::manager_action<list>, nullptr), 0);
    ASSERT_TRUE(host_.booted());
    echo_calls = 0;
  }
  // Unregistering "testecho" removes "TestEcho", as action names ignore case here too.
  void TearDown() override {
    EXPECT_EQ(hlv_manager_unregister("testecho"), 0);
    EXPECT_EQ(hlv_manager_unregister("TestList"), 0);
  }

  // Must stay declared before host_, whose initialiser already uses the port.
  const int port_ = rig::free_port();
  rig::host host_{{}, settings(port_, "sesame")};
};

TEST_F(Manager, NothingRunsBeforeALoginWithTheConfiguredAccount) {
  client manager(port_);
  ASSERT_TRUE(manager.connected());
  EXPECT_EQ(manager.read_until("\r\n"), "Halvoran Call Manager/1.0\r\n");

  manager.send("Action: TestEcho\r\nActionID: 1\r\nSay: early\r\n\r\n");
  EXPECT_EQ(manager.read_block(),
            "Response: Error\r\nActionID: 1\r\nMessage: Authentication required\r\n\r\n");
  // The wrong secrets include a prefix of the right one, a longer text that starts with it, and an
  // empty one, so a comparison over only part of the length would be caught. The connection stays
  // open after each refusal, and the correct login below uses it.
  for (const auto& [username, secret] : std::vector<std::pair<std::string, std::string>>{
           {"admin", "sesam"}, {"admin", "sesame2"}, {"admin", ""}, {"root", "sesame"}}) {
    manager.send(login_action(username, secret));
    EXPECT_EQ(manager.read_block(), "Response: Error\r\nMessage: Authentication failed\r\n\r\n")
        << username << " / " << secret;
  }
  EXPECT_EQ(echo_calls, 0);
  EXPECT_EQ(manager.login(), accepted);
  // Names ignore case; lines may end with LF alone; the Message loses its closing line break.
  manager.send("action: testecho\nActionID: 42\nSAY: hello\n\n");
  EXPECT_EQ(manager.read_block(),
            "Response: Success\r\nActionID: 42\r\nMessage: echo hello\r\n\r\n");
  manager.send("Action: NoSuchThing\r\n\r\n");
  EXPECT_EQ(manager.read_block(), "Response: Error\r\nMessage: Invalid/unknown command\r\n\r\n");
  // The name is taken whatever its case, so a second registration is refused.
  EXPECT_EQ(hlv_manager_register2("TESTECHO", 0, support::manager_action<echo>, nullptr), -1);
}

TEST_F(Manager, EventsReachOnlyLoggedInClientsAndNeverCutIntoAReply) {
  client member(port_);
  client stranger(port_);
  ASSERT_EQ(member.read_until("\r\n"), "Halvoran Call Manager/1.0\r\n");
  ASSERT_EQ(stranger.read_until("\r\n"), "Halvoran Call Manager/1.0\r\n");
  ASSERT_EQ(member.login(), accepted);

  // The event is raised only after the login reply has been read, so the member is sure to be
  // logged in by then.
  __hlv_manager_event_multichan(1, "TestHappened", "What: %s\r\n", "it");
  EXPECT_EQ(member.read_block(), "Event: TestHappened\r\nWhat: it\r\n\r\n");
  // Had the stranger been sent the event, it would come before this reply.
  stranger.send("Action: TestEcho\r\n\r\n");
  EXPECT_EQ(stranger.read_block(), "Response: Error\r\nMessage: Authentication required\r\n\r\n");

  // This thread raises events without pause while the list is being sent, to give them the chance
  // to land between or inside its blocks.
  std::atomic<bool> firing{true};
  std::thread events([&] {
    while (firing) __hlv_manager_event_multichan(1, "TestNoise", "N: 1\r\n");
  });
  member.send("Action: TestList\r\nActionID: 9\r\n\r\n");
  std::string reply;
  for (std::string block; !block.starts_with("Event: TestListComplete");) {
    block = member.read_block();
    ASSERT_FALSE(block.empty());
    // Events may come between the blocks of a list but not within one. With the noise blocks
    // dropped, the remaining text must match the full list exactly.
    if (!block.starts_with("Event: TestNoise")) reply += block;
  }
  firing = false;
  events.join();
  EXPECT_EQ(
      reply,
      "Response: Success\r\nActionID: 9\r\nEventList: start\r\nMessage: Items follow\r\n\r\n"
      "Event: TestItem\r\nActionID: 9\r\nItem: one\r\n\r\n"
      "Event: TestItem\r\nActionID: 9\r\nItem: two\r\n\r\n"
      "Event: TestListComplete\r\nActionID: 9\r\nEventList: Complete\r\nListItems: 2\r\n\r\n");
}

// The burst is far larger than what the sockets of the client that never reads can hold.
TEST_F(Manager, AClientThatNeverReadsHoldsUpNoOneAndIsDisconnected) {
  // The small receive buffer makes the connection of the client that does not read fill up early.
  client stalled(port_, 4096);
  client reader(port_);
  ASSERT_EQ(stalled.login(), "Halvoran Call Manager/1.0\r\n" + accepted);
  ASSERT_EQ(reader.login(), "Halvoran Call Manager/1.0\r\n" + accepted);

  // 6000 events of 4000 bytes make 24,000,000 bytes of payload for each client.
  constexpr int events = 6000;
  const std::string payload(4000, 'x');
  std::atomic<int> received{0};
  std::thread reading([&] {
    while (received < events && !reader.read_block().empty()) ++received;
  });
  for (int sent = 0; sent < events; ++sent) {
    // Keeps the reader's own backlog small, so that only the stalled client falls behind.
    ASSERT_TRUE(rig::wait_until([&] { return sent - received < 200; })) << sent;
    __hlv_manager_event_multichan(1, "TestBurst", "Data: %s\r\n", payload.c_str());
  }
  reading.join();
  EXPECT_EQ(received, events);
  // A result of -1 would mean that the connection was still open. Fewer bytes than the whole
  // payload prove that the host gave up on this client instead of delivering everything late.
  const long delivered = stalled.read_to_end();
  EXPECT_GE(delivered, 0) << "the stalled client is disconnected";
  EXPECT_LT(delivered, long{events} * 4000);
}

TEST_F(Manager, HookRunsAnActionWithoutALoginAndHandsOverEachBlock) {
  // A lambda without captures can reach this list only because it is static. It therefore has to
  // be cleared before use.
  static std::vector<std::pair<std::string, std::string>> handed;
  handed.clear();
  const hlv_manager_hook hook{"test", [](int, const char* event, const char* text) {
                                handed.emplace_back(event, text);
                                return 0;
                              }};
  // The text needs no closing blank line. All blocks are handed over before the call returns, so
  // the list can be checked straight away.
  ASSERT_EQ(hlv_hook_send_action(&hook, "Action: TestList\nActionID: 5\n"), 0);
  std::string joined;
  for (const auto& [event, text] : handed) {
    EXPECT_TRUE(text.ends_with("\r\n\r\n")) << text;
    joined += text;
  }
  // The opening reply, two items and the closing event make four calls, one for each block.
  ASSERT_EQ(handed.size(), 4u);
  EXPECT_EQ(handed[1].first, "TestItem");
  EXPECT_EQ(handed[3].first, "TestListComplete");
  EXPECT_EQ(
      joined,
      "Response: Success\r\nActionID: 5\r\nEventList: start\r\nMessage: Items follow\r\n\r\n"
      "Event: TestItem\r\nActionID: 5\r\nItem: one\r\n\r\n"
      "Event: TestItem\r\nActionID: 5\r\nItem: two\r\n\r\n"
      "Event: TestListComplete\r\nActionID: 5\r\nEventList: Complete\r\nListItems: 2\r\n\r\n");

  handed.clear();
  // The failure shows twice: in the return value, and in the error block that the hook still
  // receives.
  EXPECT_EQ(hlv_hook_send_action(&hook, "Action: NoSuchThing\r\n"), -1);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].second, "Response: Error\r\nMessage: Invalid/unknown command\r\n\r\n");
}

TEST_F(Manager, MalformedInputEndsOnlyThatClient) {
  client flooding(port_);
  client junk(port_);
  ASSERT_EQ(flooding.read_until("\r\n"), "Halvoran Call Manager/1.0\r\n");
  ASSERT_EQ(junk.read_until("\r\n"), "Halvoran Call Manager/1.0\r\n");
  // The greeting has already been read, so 0 bytes means that the host closed the connection
  // without answering.
  flooding.send(std::string(200'000, 'A'));
  EXPECT_EQ(flooding.read_to_end(), 0) << "a line without an end is cut off";

  // The length of 10 is given because the text begins with a NUL byte, at which a plain C string
  // would end.
  junk.send(std::string("\0\xff:\x01\r\n:\n\n\n", 10) + "no colon\n\n");
  EXPECT_EQ(junk.read_block(), "Response: Error\r\nMessage: Authentication required\r\n\r\n");
  // The login reply is the very next block, so the junk as a whole drew just one error, and the
  // connection is still usable.
  EXPECT_EQ(junk.login(), accepted);
  client fresh(port_);
  EXPECT_EQ(fresh.login(), "Halvoran Call Manager/1.0\r\n" + accepted);
}

TEST(ManagerBoot, WithoutASecretNobodyLogsIn) {
  const int port = rig::free_port();
  halvoran::host_settings given;
  given.manager_listen = "127.0.0.1:" + std::to_string(port);
  given.manager_username = "admin";
  // The secret is left unset. A login with an empty Secret must not pass as a match for it.
  const rig::host host({}, given);
  ASSERT_TRUE(host.booted());
  client manager(port);
  manager.send("Action: Login\r\nUsername: admin\r\nSecret: \r\n\r\n");
  EXPECT_EQ(
      manager.read_block(),
      "Halvoran Call Manager/1.0\r\nResponse: Error\r\nMessage: Authentication failed\r\n\r\n");
}

TEST(ManagerBoot, APortInUseFailsTheBoot) {
  const int taken = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one, and getsockname reads it back for the host's
  // settings.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
  halvoran::host_settings given;
  given.manager_listen = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const rig::host host({}, given);
  EXPECT_FALSE(host.booted());
  // The socket has to stay open until the boot has been checked, or the port would be free again.
  close(taken);
}

}  // namespace
