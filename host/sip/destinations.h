// What a call's destination does: families that own some request users (parking lots, queues)
// register here, and each answered call is offered to them by the user it was placed to. A call
// that none takes is only held. The table is filled while the program starts; the hooks run on
// the stack's thread.
#pragma once

#include <string_view>

#include "host/channel/channels.h"

namespace halvoran {

// The call as it arrived, for as long as `enter` runs.
struct call_arrival {
  std::string_view user;           // The request user: the destination dialled.
  std::string_view caller;         // "TECH/peer"
  std::string_view caller_name;    // The From display name, or empty.
  std::string_view caller_number;  // The From user.
  hlv_channel& channel;            // Answered, and up.
};

struct call_destination {
  // True when the call is this destination's; it then hears of the call's end through `leave`.
  bool (*enter)(const call_arrival& call);
  // The caller hung up a call that `enter` took. Not called when the host ends calls as it stops.
  void (*leave)(hlv_channel& channel);
};

// Adds a destination while the program starts: `static destination_registration added{{...}};`.
// Destinations are offered a call in the order registered.
class destination_registration {
 public:
  explicit destination_registration(const call_destination& added);
};

// The destination that takes the call, or null.
const call_destination* offer_call(const call_arrival& call);

}  // namespace halvoran
