// What the parts of the manager interface share: actions, their replies, and the blocks they write.
// Any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvoran/manager.h"

// One action as a client or a hook sent it.
struct hlvman_message {
  std::vector<std::pair<std::string, std::string>> headers;  // In the order received.
};

// The reply of one action, collected whole so that nothing cuts into it.
struct hlvman_session {
  std::string reply;
};

namespace halvoran::manager {

// Adds one "Name: value" line to `message`; a line without a colon is ignored. The line has no
// line break left.
void add_header_line(hlvman_message& message, std::string_view line);
// Reads lines ended by LF or CR LF up to the first blank one.
hlvman_message parse_message(std::string_view text);

// A whole "Response:" block with the ActionID of `message`, EventList when `list_state` is given,
// and Message when `text` has any.
std::string response_block(const hlvman_message& message, const char* response, const char* text,
                           const char* list_state = nullptr);

struct action_result {
  bool ran;  // False when no registered action answered, and `reply` says why.
  std::string reply;
};

// Runs the registered action that `message` names on the calling thread.
action_result run_action(const hlvman_message& message);

}  // namespace halvoran::manager
