// The signals of a channel, and waiting for them on the host clock. The clock moves with real time
// and with clock_advance, so a wait watches both: a real-time limit for the first, a clock
// listener for the second.
#include <utility>

#include "host/channel/channels.h"
#include "host/clock.h"
#include "host/common.h"

namespace halvoran {
namespace {

// Wakes `signals` at each clock_advance while it lives, so that a wait sees the moved clock.
class clock_watch {
 public:
  explicit clock_watch(std::shared_ptr<channel_signals> signals)
      : id_(clock_listen([signals = std::move(signals)] {
          const std::scoped_lock lock(signals->lock);
          signals->changed.notify_all();
        })) {}
  clock_watch(const clock_watch&) = delete;
  clock_watch& operator=(const clock_watch&) = delete;
  ~clock_watch() { clock_unlisten(id_); }

 private:
  int id_;
};

channel_wait_result wait_on(channel_signals& signals, const std::shared_ptr<channel_signals>& owner,
                            std::optional<int64_t> until_us, bool take_keys, uint64_t seen) {
  const std::optional<clock_watch> watching =
      until_us ? std::optional<clock_watch>(std::in_place, owner) : std::nullopt;
  std::unique_lock lock(signals.lock);
  while (true) {
    if (signals.hung_up) return {channel_wait_result::hangup};
    if (take_keys && !signals.keys.empty()) {
      const char key = signals.keys.front();
      signals.keys.pop_front();
      return {channel_wait_result::key, key};
    }
    if (signals.notices != seen) return {channel_wait_result::notice};
    if (!until_us) {
      signals.changed.wait(lock);
      continue;
    }
    const int64_t left = *until_us - host_now_us();
    if (left <= 0) return {channel_wait_result::time};
    signals.changed.wait_for(lock, std::chrono::microseconds(left));
  }
}

}  // namespace

void channel_queue_key(hlv_channel& channel, char key) {
  const std::scoped_lock lock(channel.signals->lock);
  channel.signals->keys.push_back(key);
  channel.signals->changed.notify_all();
}

void channel_notify(hlv_channel& channel) {
  const std::scoped_lock lock(channel.signals->lock);
  ++channel.signals->notices;
  channel.signals->changed.notify_all();
}

bool channel_hung_up(hlv_channel& channel) {
  const std::scoped_lock lock(channel.signals->lock);
  return channel.signals->hung_up;
}

uint64_t channel_notices(hlv_channel& channel) {
  const std::scoped_lock lock(channel.signals->lock);
  return channel.signals->notices;
}

channel_wait_result channel_wait(hlv_channel& channel, std::optional<int64_t> until_us,
                                 bool take_keys, uint64_t seen) {
  return wait_on(*channel.signals, channel.signals, until_us, take_keys, seen);
}

void wait_on_host_clock(int64_t until_us) {
  const auto alone = std::make_shared<channel_signals>();
  wait_on(*alone, alone, until_us, false, 0);
}

}  // namespace halvoran
