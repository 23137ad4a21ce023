// The host's channels: one for each call in progress, made by the SIP stacks. Any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "halvoran/channel.h"
#include "support/object.h"
#include "support/text.h"

// What reaches the thread that runs a channel from its call: keys, the end of the call, and
// notices of other changes (an answer). Shared, so that the channel stays a plain aggregate.
struct channel_signals {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<char> keys;  // Pressed and not yet taken, oldest first.
  bool hung_up = false;
  uint64_t notices = 0;  // Counts channel_notify.
};

struct hlv_channel {
  std::string name;  // "TECH/peer-%08x"
  std::string uniqueid;
  const hlv_channel_driver* tech;
  timeval created;
  hlv_call_state state = HLV_STATE_DOWN;
  void* tech_pvt;                            // The driver's own; lives as long as the channel.
  std::shared_ptr<void> tech_pvt_owner;      // What keeps tech_pvt alive.
  support::name_map<std::string> variables;  // Under the channel's lock.
  std::shared_ptr<channel_signals> signals = std::make_shared<channel_signals>();
};

namespace halvoran {

// A new channel of the peer, listed among the calls in progress until channel_hangup. The channel
// keeps `owner`, which keeps `tech_pvt`, for as long as it lives. `suffix` follows the number.
support::ref<hlv_channel> channel_alloc(const hlv_channel_driver& tech, const std::string& peer,
                                        void* tech_pvt, std::shared_ptr<void> owner = nullptr,
                                        std::string_view suffix = {});

// Takes the channel out of the calls in progress, tells its thread that the call has ended, and
// tells those registered below. References that others hold stay valid.
void channel_hangup(hlv_channel& channel);

// Adds, while the program starts, what hears of each hangup: `on_hangup` runs on the thread that
// hung the channel up, once the channel has left the calls in progress.
class hangup_registration {
 public:
  explicit hangup_registration(void (*on_hangup)(hlv_channel& channel));
};

// Signals, in signals.cpp. Any thread: a key pressed in the call, and a change that a waiting
// thread should look at.
void channel_queue_key(hlv_channel& channel, char key);
void channel_notify(hlv_channel& channel);
bool channel_hung_up(hlv_channel& channel);

// The count of notices so far, to pass to channel_wait after looking at the channel.
uint64_t channel_notices(hlv_channel& channel);

struct channel_wait_result {
  enum kind { key, hangup, time, notice } event;
  char pressed = 0;  // For `key`.
};

// The channel's own thread. Waits until the call ends, a key is there (when `take_keys`, which
// then takes it), a notice newer than `seen` comes, or the host clock, which tests may move,
// reaches `until_us` (microseconds of hlv_tvnow; none waits without a limit).
channel_wait_result channel_wait(hlv_channel& channel, std::optional<int64_t> until_us,
                                 bool take_keys, uint64_t seen);

// Waits on the host clock alone until `until_us`, for a run that has no channel.
void wait_on_host_clock(int64_t until_us);

}  // namespace halvoran
