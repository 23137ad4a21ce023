// The host's channels: one for each call in progress, made by the SIP stacks. Any thread.
#pragma once

#include <memory>
#include <string>

#include "halvoran/channel.h"
#include "support/object.h"
#include "support/text.h"

struct hlv_channel {
  std::string name;  // "TECH/peer-%08x"
  std::string uniqueid;
  const hlv_channel_driver* tech;
  timeval created;
  hlv_call_state state = HLV_STATE_DOWN;
  void* tech_pvt;                            // The driver's own; lives as long as the channel.
  std::shared_ptr<void> tech_pvt_owner;      // What keeps tech_pvt alive.
  support::name_map<std::string> variables;  // Under the channel's lock.
};

namespace halvoran {

// A new channel of the peer, listed among the calls in progress until channel_hangup. The channel
// keeps `owner`, which keeps `tech_pvt`, for as long as it lives.
support::ref<hlv_channel> channel_alloc(const hlv_channel_driver& tech, const std::string& peer,
                                        void* tech_pvt, std::shared_ptr<void> owner = nullptr);

// Takes the channel out of the calls in progress, and tells those registered below. References
// that others hold stay valid.
void channel_hangup(hlv_channel& channel);

// Adds, while the program starts, what hears of each hangup: `on_hangup` runs on the thread that
// hung the channel up, once the channel has left the calls in progress.
class hangup_registration {
 public:
  explicit hangup_registration(void (*on_hangup)(hlv_channel& channel));
};

}  // namespace halvoran
