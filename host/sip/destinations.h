// What a call's destination does with the call once the host has answered it. Each family that
// keeps calls (queues, parking) has one row in the table; a call that no row takes is only held.
// Stack's thread.
#pragma once

#include <span>
#include <string_view>

#include "halvoran/channel.h"

namespace halvoran {

// The answered call, as its INVITE named it.
struct call_arrival {
  std::string_view destination;    // The request user.
  std::string_view caller_number;  // The From user.
  std::string_view caller_name;    // The From display name; empty without one.
  hlv_channel& channel;
};

struct call_destination {
  // True when the call is this destination's, which then keeps it until `leaves`.
  bool (*arrives)(const call_arrival& call);
  // The call has ended; only for the destination that took it.
  void (*leaves)(hlv_channel& channel);
};

// In the order in which they are asked.
std::span<const call_destination> call_destinations();

}  // namespace halvoran
