// The lots of parking.conf, the calls parked in them, and the parking topic. Each change of a
// parked call is published while the lots' lock is held, so that a call's parked message always
// comes before its timeout or give-up. The timeouts run on a scheduler context of the family.
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>

#include "halvoran/parking.h"
#include "halvoran/sched.h"
#include "halvoran/utils.h"
#include "host/common.h"
#include "host/config/loader.h"
#include "host/parking/parking.h"
#include "host/service.h"
#include "host/sip/destinations.h"
#include "host/stasis/bus.h"
#include "support/config.h"
#include "support/guarded.h"

namespace halvoran {
namespace {

struct parked_call {
  uint64_t id;  // What its timeout finds it by.
  std::string lot;
  unsigned space;
  ref<hlv_channel> channel;
  std::string parker;
  std::string caller_name;
  std::string caller_number;
  time_t since;
  int timeout;
  int timeout_entry = -1;  // In the scheduler, or -1.
};

// A payload with the text that it points into.
struct parked_call_message {
  std::string parker;
  hlv_parked_call_payload payload;
};

const stasis_message_type parked_call_type{"parked_call"};

std::mutex lock;  // Over everything below.
bool running = false;
std::vector<parking_lot> lots;
std::vector<parked_call> parked;  // In the order parked.
uint64_t last_id = 0;
hlv_sched_context* timeouts = nullptr;

void publish(const parked_call& call, hlv_parked_call_event event) {
  auto message = std::make_shared<parked_call_message>();
  message->parker = call.parker;
  message->payload = {event, message->parker.c_str(), call.space};
  const hlv_parked_call_payload* const payload = &message->payload;
  stasis_publish(*hlv_parking_topic(), parked_call_type,
                 std::shared_ptr<const void>(std::move(message), payload));
}

// A lot's number, or none when it is given and is not one in [lowest, highest].
std::optional<unsigned> number(const section& lot, const char* key, unsigned fallback,
                               int64_t lowest, int64_t highest) {
  const char* const given = lot.find(key);
  if (!given) return fallback;
  const std::optional<int64_t> value = whole_number(trim(given));
  if (!value || *value < lowest || *value > highest) {
    HLV_LOG(HLV_LOG_WARNING, "parking.conf: lot '%s' has an invalid %s\n", lot.name(), key);
    return std::nullopt;
  }
  return static_cast<unsigned>(*value);
}

// The lots of parking.conf; none when the file or a lot is not valid, so that nothing changes.
std::optional<std::vector<parking_lot>> read_lots() {
  const support::config loaded = load_config("parking.conf", "res_parking.so");
  if (loaded.invalid()) return std::nullopt;
  std::vector<parking_lot> read;
  for (const section& each : loaded.sections()) {
    parking_lot lot{.name = each.name(), .exten = std::string(trim(each.value("exten")))};
    const auto start = number(each, "start", lot.start, 1, 1000000);
    const auto stop = number(each, "stop", lot.stop, 1, 1000000);
    const auto timeout = number(each, "timeout", lot.timeout, 0, 86400);
    if (!start || !stop || !timeout) return std::nullopt;
    if (lot.exten.empty() || *start > *stop) {
      HLV_LOG(HLV_LOG_WARNING, "parking.conf: lot '%s' needs an exten and start <= stop\n",
              lot.name.c_str());
      return std::nullopt;
    }
    lot.start = *start;
    lot.stop = *stop;
    lot.timeout = static_cast<int>(*timeout);
    read.push_back(std::move(lot));
  }
  return read;
}

// Under the lock. The first space of the lot that no call holds.
std::optional<unsigned> free_space(const parking_lot& lot) {
  for (unsigned space = lot.start; space <= lot.stop; ++space) {
    const bool taken = std::ranges::any_of(parked, [&](const parked_call& each) {
      return each.lot == lot.name && each.space == space;
    });
    if (!taken) return space;
  }
  return std::nullopt;
}

// Scheduler's thread. A call that has left meanwhile is not found.
int on_timeout(void* data) {
  guarded([&] {
    const uint64_t id = reinterpret_cast<uintptr_t>(data);
    const std::scoped_lock guard(lock);
    const auto found = std::ranges::find(parked, id, &parked_call::id);
    if (found == parked.end()) return;
    publish(*found, HLV_PARKED_CALL_TIMEOUT);
    parked.erase(found);
  });
  return 0;
}

// Under the lock. The scheduler's thread starts with the first call that can time out, so that a
// host that parks nothing runs no thread for it.
bool timeouts_started() {
  if (timeouts) return true;
  hlv_sched_context* const context = hlv_sched_context_create();
  if (!context || hlv_sched_start_thread(context) != 0) {
    hlv_sched_context_destroy(context);
    HLV_LOG(HLV_LOG_ERROR, "Unable to start the parking timeouts: the call will not time out\n");
    return false;
  }
  timeouts = context;
  return true;
}

// Stack's thread.
bool enter(const call_arrival& call) {
  const std::scoped_lock guard(lock);
  if (!running) return false;
  const auto lot = std::ranges::find(lots, call.user, &parking_lot::exten);
  if (lot == lots.end()) return false;
  const std::optional<unsigned> space = free_space(*lot);
  if (!space) {
    HLV_LOG(HLV_LOG_NOTICE, "Parking lot '%s' is full\n", lot->name.c_str());
    return false;
  }
  parked_call added{.id = ++last_id,
                    .lot = lot->name,
                    .space = *space,
                    .channel = ref<hlv_channel>::share(&call.channel),
                    .parker = std::string(call.caller),
                    .caller_name = std::string(call.caller_name),
                    .caller_number = std::string(call.caller_number),
                    .since = hlv_tvnow().tv_sec,
                    .timeout = lot->timeout};
  if (added.timeout > 0 && timeouts_started()) {
    // The id, not the record, rides with the timeout: the call may leave before it fires.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    void* const id = reinterpret_cast<void*>(static_cast<uintptr_t>(added.id));
    added.timeout_entry = hlv_sched_add(timeouts, added.timeout * 1000, on_timeout, id);
  }
  publish(added, HLV_PARKED_CALL);
  parked.push_back(std::move(added));
  return true;
}

// Stack's thread: the caller gave up.
void leave(hlv_channel& channel) {
  const std::scoped_lock guard(lock);
  const auto found = std::ranges::find_if(
      parked, [&](const parked_call& each) { return each.channel.get() == &channel; });
  if (found == parked.end()) return;  // It timed out before.
  if (found->timeout_entry >= 0) hlv_sched_del(timeouts, found->timeout_entry);
  publish(*found, HLV_PARKED_CALL_GIVEUP);
  parked.erase(found);
}

const destination_registration destination{{enter, leave}};

bool start(const host_settings&) {
  std::vector<parking_lot> read = read_lots().value_or(std::vector<parking_lot>{});
  {
    const std::scoped_lock guard(lock);
    lots = std::move(read);
    running = true;
  }
  if (parking_actions_register()) return true;
  const std::scoped_lock guard(lock);
  running = false;
  return false;
}

// Calls still parked are let go without a message: the host is stopping.
void stop() {
  parking_actions_unregister();
  hlv_sched_context* context = nullptr;
  std::vector<parked_call> left;
  {
    const std::scoped_lock guard(lock);
    running = false;
    context = std::exchange(timeouts, nullptr);
    left = std::exchange(parked, {});
  }
  // Without the lock, which a timeout under way waits for.
  hlv_sched_context_destroy(context);
}

void reload() {
  std::optional<std::vector<parking_lot>> read = read_lots();
  if (!read) return;
  const std::scoped_lock guard(lock);
  lots = std::move(*read);
}

const service_registration registered{{"parking", order_parking, start, stop, reload}};

}  // namespace

std::vector<parking_lot> parking_lots() {
  const std::scoped_lock guard(lock);
  return lots;
}

std::vector<parked_call_view> parked_calls() {
  const time_t now = hlv_tvnow().tv_sec;
  const std::scoped_lock guard(lock);
  std::vector<parked_call_view> views;
  views.reserve(parked.size());
  for (const parked_call& each : parked) {
    views.push_back(
        {.lot = each.lot,
         .space = each.space,
         .channel = each.channel->name,
         .parker = each.parker,
         .caller_name = each.caller_name,
         .caller_number = each.caller_number,
         .duration = now - each.since,
         .remaining = each.timeout > 0 ? std::max<time_t>(each.since + each.timeout - now, 0) : 0});
  }
  return views;
}

}  // namespace halvoran

stasis_topic* hlv_parking_topic(void) {
  static stasis_topic* const topic = stasis_topic_create("parking");
  return topic;
}

const stasis_message_type* hlv_parked_call_type(void) { return &halvoran::parked_call_type; }
