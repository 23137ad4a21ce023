// Controlled playback. The host carries no audio, so playing is a clock: the position runs on
// the host clock from where it was last set, the sound ends when it reaches the sound's length,
// and the keys of the call set it, stop it, or hold it.
#include "halvoran/playback.h"

#include <algorithm>
#include <cstring>

#include "host/channel/channels.h"
#include "host/clock.h"
#include "host/common.h"
#include "host/playback/sounds.h"
#include "support/guarded.h"

namespace halvoran {
namespace {

bool in(const char* keys, char key) { return keys && key && std::strchr(keys, key); }

struct key_sets {
  const char* forward;
  const char* rewind;
  const char* stop;
  const char* pause;
  const char* restart;
};

// The position, which runs while playing from `anchor_ms` at `anchor_us` on the host clock.
class position_clock {
 public:
  position_clock(long start_ms, long length_ms) : length_ms_(length_ms) { set(start_ms); }

  long now() const {
    if (!playing_) return anchor_ms_;
    return std::min(length_ms_,
                    anchor_ms_ + static_cast<long>((host_now_us() - anchor_us_) / 1000));
  }
  // When the sound ends at this pace; none while paused.
  std::optional<int64_t> end_us() const {
    if (!playing_) return std::nullopt;
    return anchor_us_ + int64_t{length_ms_ - anchor_ms_} * 1000;
  }
  void set(long position_ms) {
    anchor_ms_ = std::clamp(position_ms, 0L, length_ms_);
    anchor_us_ = host_now_us();
  }
  void toggle_pause() {
    set(now());
    playing_ = !playing_;
  }
  void play() { playing_ = true; }
  long length() const { return length_ms_; }

 private:
  long length_ms_;
  long anchor_ms_ = 0;
  int64_t anchor_us_ = 0;
  bool playing_ = true;
};

int play(hlv_channel& channel, const char* file, const key_sets& keys, int skip_ms, long* offset_ms,
         hlv_playback_position_fn* on_position) {
  const std::optional<long> length = sound_duration_ms(or_empty(file));
  if (!length) {
    HLV_LOG(HLV_LOG_WARNING, "Unable to play '%s' on %s: there is no such sound\n",
            std::string(or_empty(file)).c_str(), channel.name.c_str());
    return -1;
  }
  const long skip = std::max(skip_ms, 0);
  position_clock position(offset_ms ? *offset_ms : 0, *length);
  const auto leave = [&](long at, int result) {
    if (offset_ms) *offset_ms = at;
    return result;
  };
  const auto jump = [&](long to, hlv_playback_event event) {
    position.set(to);
    if (on_position) on_position(&channel, position.now(), event);
  };
  while (true) {
    const channel_wait_result woke =
        channel_wait(channel, position.end_us(), true, channel_notices(channel));
    const long now = position.now();
    switch (woke.event) {
      case channel_wait_result::time:
        return leave(position.length(), 0);
      case channel_wait_result::hangup:
        return leave(now, -1);
      case channel_wait_result::notice:
        continue;
      case channel_wait_result::key:
        break;
    }
    const char key = woke.pressed;
    if (in(keys.pause, key)) {
      position.toggle_pause();
    } else if (in(keys.stop, key)) {
      return leave(now, static_cast<unsigned char>(key));
    } else if (in(keys.forward, key)) {
      jump(now + skip, HLV_PLAYBACK_FORWARD);
      // Skipping past the end ends the sound.
      if (position.now() >= position.length()) return leave(position.length(), 0);
    } else if (in(keys.rewind, key)) {
      jump(now - skip, HLV_PLAYBACK_REWIND);
    } else if (in(keys.restart, key)) {
      position.set(0);
      position.play();
    }
  }
}

}  // namespace
}  // namespace halvoran

using namespace halvoran;

int hlv_control_streamfile(hlv_channel* channel, const char* file, const char* forward,
                           const char* rewind, const char* stop, const char* pause,
                           const char* restart, int skip_ms, long* offset_ms) {
  return hlv_control_streamfile_w_cb(channel, file, forward, rewind, stop, pause, restart, skip_ms,
                                     offset_ms, nullptr);
}

int hlv_control_streamfile_w_cb(hlv_channel* channel, const char* file, const char* forward,
                                const char* rewind, const char* stop, const char* pause,
                                const char* restart, int skip_ms, long* offset_ms,
                                hlv_playback_position_fn* on_position) {
  if (!channel || !file) return -1;
  return guarded_or(-1, [&] {
    return play(*channel, file, {forward, rewind, stop, pause, restart}, skip_ms, offset_ms,
                on_position);
  });
}
