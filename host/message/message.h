// What the host's own families use of a text message beyond the module interface: its addresses,
// where it starts in the dialplan, and its variables with their outbound marks. A message is used
// by one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "halvoran/message.h"

namespace halvoran {

struct msg_variable {
  std::string name;
  std::string value;
  bool outbound;
};

// In the order in which they were first set.
std::vector<msg_variable> msg_variables(const hlv_msg& msg);

std::string msg_to(const hlv_msg& msg);
std::string msg_from(const hlv_msg& msg);
void msg_set_to(hlv_msg& msg, std::string_view to);
void msg_set_from(hlv_msg& msg, std::string_view from);

std::string msg_context(const hlv_msg& msg);
std::string msg_exten(const hlv_msg& msg);

// Marks every variable outbound, those set from now on too.
void msg_mark_all_outbound(hlv_msg& msg);

// Counts the message among those from the network until it is freed, wherever it then is: queued,
// being routed, or held by a module. Once a message.
void msg_mark_inbound(hlv_msg& msg);
// How many messages so marked are alive. Any thread.
size_t msg_inbound_alive();

}  // namespace halvoran
