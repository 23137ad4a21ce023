/*
 * Exchanges text with the manager over one TCP socket. Greeting, blocks and answers are all cut
 * from input_ by read_until(), which keeps whatever follows the end mark for the next call. An
 * empty string means that a wait ran out, the connection closed or a read failed, and the loops
 * over blocks stop at it.
 */
#include "tests/rig/manager_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rig {

manager_client::manager_client(int port, std::chrono::milliseconds limit)
    : fd_(socket(AF_INET, SOCK_STREAM, 0)), limit_(limit) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    read_until("\r\n");  // The greeting.
  }
}

manager_client::~manager_client() { close(fd_); }

bool manager_client::log_in() {
  send("Action: Login\r\nUsername: admin\r\nSecret: sesame\r\n\r\n");
  return read_block().starts_with("Response: Success");
}

bool manager_client::send(const std::string& text) const {
  // Without MSG_NOSIGNAL, a connection closed by the host would end the test program with SIGPIPE.
  return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

std::string manager_client::read_block() { return read_until("\r\n\r\n"); }

std::string manager_client::read_block_starting(const std::string& start) {
  for (std::string block; !(block = read_block()).empty();) {
    if (block.starts_with(start)) return block;
  }
  return "";
}

std::vector<std::string> manager_client::action(const std::string& text) {
  const std::string id = "t" + std::to_string(++next_id_);
  send(text + "ActionID: " + id + "\r\n\r\n");
  std::vector<std::string> blocks;
  for (std::string block; !(block = read_block()).empty();) {
    // Events and other answers that come in between are dropped. The line end in the match keeps
    // "t1" from matching "t12".
    if (block.find("ActionID: " + id + "\r\n") == std::string::npos) continue;
    blocks.push_back(block);
    // The first block decides: without a list's start mark it is the whole answer.
    const bool list = blocks.front().find("EventList: start") != std::string::npos;
    if (!list || block.find("EventList: Complete") != std::string::npos) break;
  }
  return blocks;
}

std::string manager_client::read_until(const std::string& end) {
  while (input_.find(end) == std::string::npos) {
    pollfd polled{fd_, POLLIN, 0};
    // The limit starts anew with each wait. On a timeout, the bytes already in input_ stay for a
    // later call.
    if (poll(&polled, 1, static_cast<int>(limit_.count())) <= 0) return "";
    char buffer[65536];
    const ssize_t size = recv(fd_, buffer, sizeof buffer, 0);
    if (size <= 0) return "";
    input_.append(buffer, static_cast<size_t>(size));
  }
  const size_t length = input_.find(end) + end.size();
  std::string taken = input_.substr(0, length);
  input_.erase(0, length);
  return taken;
}

}  // namespace rig
