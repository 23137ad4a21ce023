// The time of day that the host and its modules measure by, and the offset by which tests move it.
#include "host/clock.h"

#include <sys/time.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "halvoran/utils.h"
#include "host/common.h"
#include "support/guarded.h"

namespace halvoran {
namespace {

std::atomic<int64_t> offset_us{0};
// The real time at which the clock was held, or -1 while it follows real time.
std::atomic<int64_t> held_us{-1};

int64_t real_now_us() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return int64_t{now.tv_sec} * 1000000 + now.tv_usec;
}

// A listener's own lock is held while it is called, so that clock_unlisten can wait for that call
// to end. It is recursive so that a listener may unlisten itself.
struct listener_entry {
  std::function<void()> call;
  std::recursive_mutex calling;
  bool listening = true;  // Under `calling`.
};

std::mutex listeners_lock;
std::map<int, std::shared_ptr<listener_entry>> listeners;  // Under listeners_lock.
int last_id = 0;                                           // Under listeners_lock.

std::vector<std::shared_ptr<listener_entry>> current_listeners() {
  const std::scoped_lock lock(listeners_lock);
  std::vector<std::shared_ptr<listener_entry>> result;
  result.reserve(listeners.size());
  for (const auto& [id, entry] : listeners) result.push_back(entry);
  return result;
}

}  // namespace

int64_t host_now_us() {
  const int64_t held = held_us.load();
  return (held >= 0 ? held : real_now_us()) + offset_us.load();
}

void clock_advance(std::chrono::milliseconds step) {
  offset_us.fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(step).count());
  // Called without listeners_lock, so that a listener may listen or unlisten.
  for (const auto& entry : current_listeners()) {
    const std::scoped_lock lock(entry->calling);
    if (entry->listening) guarded([&] { entry->call(); });
  }
}

void clock_hold() { held_us.store(real_now_us()); }

void clock_resume() { held_us.store(-1); }

int clock_listen(std::function<void()> listener) {
  auto entry = std::make_shared<listener_entry>();
  entry->call = std::move(listener);
  const std::scoped_lock lock(listeners_lock);
  listeners.emplace(++last_id, std::move(entry));
  return last_id;
}

void clock_unlisten(int id) {
  std::shared_ptr<listener_entry> entry;
  {
    const std::scoped_lock lock(listeners_lock);
    const auto found = listeners.find(id);
    if (found == listeners.end()) return;
    entry = std::move(found->second);
    listeners.erase(found);
  }
  const std::scoped_lock lock(entry->calling);
  entry->listening = false;
}

}  // namespace halvoran

struct timeval hlv_tvnow(void) {
  const int64_t total = halvoran::host_now_us();
  timeval now{};
  now.tv_sec = static_cast<time_t>(total / 1000000);
  now.tv_usec = static_cast<suseconds_t>(total % 1000000);
  return now;
}
