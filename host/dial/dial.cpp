// Dials: one call that the host places to a peer of either SIP stack, run on the thread of the
// caller of hlv_dial_run, which is the channel's own thread while the answered call runs its
// application. The host keeps the dials that run, so that it can hang them up as it stops and
// wait for their threads to leave before the modules unload.
#include "halvoran/dial.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "host/channel/channels.h"
#include "host/clock.h"
#include "host/common.h"
#include "host/pbx/applications.h"
#include "host/service.h"
#include "host/sip/dialout.h"
#include "support/guarded.h"

struct hlv_dial {
  std::optional<halvoran::sip_tech> tech;
  std::string resource;
  support::ref<hlv_channel> channel;
  std::string answer_exec;  // "application,arguments", or empty.
  bool placed = false;
};

namespace halvoran {
namespace {

// How long a call rings before the host gives up, on the host clock.
constexpr int64_t ring_limit_us = 60 * int64_t{1000000};

constexpr struct {
  const char* name;
  sip_tech tech;
} technologies[] = {{"SIP", sip_tech::sip}, {"PJSIP", sip_tech::pjsip}};

struct running_dials {
  std::mutex lock;
  std::condition_variable ended;
  std::set<hlv_channel*> channels;  // Each is held by its dial while it runs.
  bool stopping = false;
};

running_dials& running() {
  static running_dials dials;
  return dials;
}

// Counts one dial as running for its scope; `admitted()` is false while the host stops.
class running_dial {
 public:
  explicit running_dial(hlv_channel& channel) : channel_(channel) {
    const std::scoped_lock lock(running().lock);
    admitted_ = !running().stopping && running().channels.insert(&channel_).second;
  }
  running_dial(const running_dial&) = delete;
  running_dial& operator=(const running_dial&) = delete;
  ~running_dial() {
    if (!admitted_) return;
    const std::scoped_lock lock(running().lock);
    running().channels.erase(&channel_);
    running().ended.notify_all();
  }

  bool admitted() const { return admitted_; }

 private:
  hlv_channel& channel_;
  bool admitted_ = false;
};

// Waits for the answer, the end of the call, or the ring limit, which hangs up. True when
// answered.
bool answered(hlv_channel& channel) {
  const int64_t give_up_at = host_now_us() + ring_limit_us;
  while (true) {
    const uint64_t seen = channel_notices(channel);
    if (hlv_channel_state(&channel) == HLV_STATE_UP) return true;
    const channel_wait_result woke = channel_wait(channel, give_up_at, false, seen);
    if (woke.event == channel_wait_result::hangup) return false;
    if (woke.event == channel_wait_result::time) {
      dialout_hangup(channel);
      return false;
    }
  }
}

// The application of ANSWER_EXEC, with its arguments as given.
void run_answer_application(hlv_channel& channel, std::string_view text) {
  const halves parts = split_once(text, ',');
  run_frame frame{.channel = &channel};
  const current_run_scope current(frame);
  execute_application(frame, trim(parts.head), parts.tail.value_or(""), false);
}

bool start(const host_settings&) {
  const std::scoped_lock lock(running().lock);
  running().stopping = false;
  return true;
}

// Hangs up every dial that runs, which ends its application, and waits for their threads to
// return from hlv_dial_run.
void stop() {
  std::unique_lock lock(running().lock);
  running().stopping = true;
  std::vector<ref<hlv_channel>> calls;
  for (hlv_channel* each : running().channels) calls.push_back(ref<hlv_channel>::share(each));
  lock.unlock();
  for (const auto& each : calls) dialout_hangup(*each);
  lock.lock();
  running().ended.wait(lock, [] { return running().channels.empty(); });
}

const service_registration registered{{"dials", order_placed_calls, start, stop}};

}  // namespace
}  // namespace halvoran

using namespace halvoran;

hlv_dial* hlv_dial_create(void) {
  return guarded_or(nullptr, [] { return new hlv_dial; });
}

void hlv_dial_destroy(hlv_dial* dial) {
  if (!dial) return;
  const std::unique_ptr<hlv_dial> owned(dial);
  guarded([&] {
    if (dial->channel && !channel_hung_up(*dial->channel)) dialout_hangup(*dial->channel);
  });
}

int hlv_dial_append(hlv_dial* dial, const char* technology, const char* resource) {
  if (!dial || !technology || !resource || !*resource || dial->tech) return -1;
  return guarded_or(-1, [&] {
    for (const auto& each : technologies) {
      if (!iequals(each.name, technology)) continue;
      dial->tech = each.tech;
      dial->resource = resource;
      return 0;
    }
    return -1;
  });
}

int hlv_dial_prerun(hlv_dial* dial) {
  if (!dial || !dial->tech || dial->channel) return -1;
  return guarded_or(-1, [&] {
    dial->channel = dialout_prepare(*dial->tech, dial->resource);
    return dial->channel ? 0 : -1;
  });
}

hlv_channel* hlv_dial_get_channel(hlv_dial* dial, int index) {
  return dial && index == 0 ? dial->channel.get() : nullptr;
}

int hlv_dial_option_global_enable(hlv_dial* dial, hlv_dial_option option, const char* value) {
  if (!dial || option != HLV_DIAL_OPTION_ANSWER_EXEC || !value || !*value) return -1;
  return guarded_or(-1, [&] {
    dial->answer_exec = value;
    return 0;
  });
}

hlv_dial_result hlv_dial_run(hlv_dial* dial) {
  if (!dial || !dial->channel || dial->placed) return HLV_DIAL_RESULT_FAILED;
  return guarded_or(HLV_DIAL_RESULT_FAILED, [&] {
    hlv_channel& channel = *dial->channel;
    const running_dial counted(channel);
    if (!counted.admitted()) return HLV_DIAL_RESULT_FAILED;
    dial->placed = true;
    if (!dialout_invite(channel)) return HLV_DIAL_RESULT_FAILED;
    if (!answered(channel)) return HLV_DIAL_RESULT_UNANSWERED;
    if (!dial->answer_exec.empty()) run_answer_application(channel, dial->answer_exec);
    return HLV_DIAL_RESULT_ANSWERED;
  });
}
