#include "host/channel/channels.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "halvoran/utils.h"
#include "host/common.h"
#include "support/guarded.h"

struct hlv_channel_iterator {
  std::vector<support::ref<hlv_channel>> channels;
  size_t position = 0;
};

namespace halvoran {
namespace {

std::mutex calls_lock;
std::vector<ref<hlv_channel>> calls;  // In the order begun.
std::atomic<uint32_t> last_number{0};
std::atomic<uint64_t> last_uniqueid{0};

// Filled before main and read only after, so it needs no lock.
std::vector<void (*)(hlv_channel&)>& hangup_listeners() {
  static std::vector<void (*)(hlv_channel&)> registered;
  return registered;
}

}  // namespace

ref<hlv_channel> channel_alloc(const hlv_channel_driver& tech, const std::string& peer,
                               void* tech_pvt, std::shared_ptr<void> owner,
                               std::string_view suffix) {
  const timeval now = hlv_tvnow();
  auto channel = make_object<hlv_channel>(hlv_channel{
      .name = format("%s/%s-%08x", tech.type, peer.c_str(), ++last_number) + std::string(suffix),
      .uniqueid = format("%ld.%llu", static_cast<long>(now.tv_sec),
                         static_cast<unsigned long long>(++last_uniqueid)),
      .tech = &tech,
      .created = now,
      .tech_pvt = tech_pvt,
      .tech_pvt_owner = std::move(owner),
  });
  const std::scoped_lock lock(calls_lock);
  calls.push_back(channel);
  return channel;
}

void channel_hangup(hlv_channel& channel) {
  {
    const std::scoped_lock lock(channel.signals->lock);
    channel.signals->hung_up = true;
    channel.signals->changed.notify_all();
  }
  ref<hlv_channel> ended;  // Dropped outside the lock.
  {
    const std::scoped_lock lock(calls_lock);
    const auto call = std::ranges::find(calls, &channel, &ref<hlv_channel>::get);
    if (call == calls.end()) return;
    ended = std::move(*call);
    calls.erase(call);
  }
  for (auto* const each : hangup_listeners()) guarded([&] { each(channel); });
}

hangup_registration::hangup_registration(void (*on_hangup)(hlv_channel& channel)) {
  hangup_listeners().push_back(on_hangup);
}

}  // namespace halvoran

using namespace halvoran;

const char* hlv_channel_name(const hlv_channel* channel) { return channel->name.c_str(); }
const char* hlv_channel_uniqueid(const hlv_channel* channel) { return channel->uniqueid.c_str(); }
const hlv_channel_driver* hlv_channel_tech(const hlv_channel* channel) { return channel->tech; }
timeval hlv_channel_creationtime(const hlv_channel* channel) { return channel->created; }
void* hlv_channel_tech_pvt(const hlv_channel* channel) { return channel->tech_pvt; }

hlv_call_state hlv_channel_state(hlv_channel* channel) {
  const object_lock lock(*channel);
  return channel->state;
}

int hlv_answer(hlv_channel* channel) {
  const object_lock lock(*channel);
  channel->state = HLV_STATE_UP;
  return 0;
}

hlv_channel_iterator* hlv_channel_iterator_by_name_new(const char* prefix) {
  return guarded_or(nullptr, [&] {
    auto iterator = std::make_unique<hlv_channel_iterator>();
    const std::scoped_lock lock(calls_lock);
    for (const auto& call : calls) {
      if (istarts_with(call->name, prefix)) iterator->channels.push_back(call);
    }
    return iterator.release();
  });
}

hlv_channel* hlv_channel_iterator_next(hlv_channel_iterator* iterator) {
  if (iterator->position == iterator->channels.size()) return nullptr;
  return iterator->channels[iterator->position++].release();
}

void hlv_channel_iterator_destroy(hlv_channel_iterator* iterator) { delete iterator; }
