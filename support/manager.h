// The one writer of manager blocks, and the handler's view of an action.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "halvoran/manager.h"
#include "support/guarded.h"

namespace support {

// Header lines of an action, a reply or an event. Each CR or LF in a value becomes a blank, so no
// value can add a header or end the block.
class manager_block {
 public:
  manager_block& add(std::string_view name, std::string_view value);
  manager_block& add(std::string_view name, int64_t value);
  manager_block& add_unless_empty(std::string_view name, std::string_view value);

  // Each line ends with CR LF; the blank line that ends the block is not included.
  const std::string& lines() const { return lines_; }

 private:
  std::string lines_;
};

// One action that is being answered.
class manager_call {
 public:
  manager_call(hlvman_session* session, const hlvman_message* message)
      : session_(session), message_(message) {}

  // "" when the action has no such header.
  const char* header(const char* name) const { return hlvman_get_header(message_, name); }

  void send(const manager_block& block) const {
    hlvman_append(session_, "%s\r\n", block.lines().c_str());
  }
  void send_ack(const char* text) const { hlvman_send_ack(session_, message_, text); }
  void send_error(const char* text) const { hlvman_send_error(session_, message_, text); }

  // What comes before and after the events of a list.
  void start_list(const char* text) const {
    hlvman_send_listack(session_, message_, text, "start");
  }
  void complete_list(std::string_view event, size_t items) const;

 private:
  hlvman_session* session_;
  const hlvman_message* message_;
};

// Makes `void handler(const manager_call&)` what hlv_manager_register2 takes.
template <void (*Handler)(const manager_call&)>
int manager_action(hlvman_session* session, const hlvman_message* message) {
  guarded([&] { Handler(manager_call(session, message)); });
  return 0;
}

}  // namespace support
