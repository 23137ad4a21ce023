// The observers that modules add, and the store's thread that calls them. Changes are queued as
// they are made and delivered one at a time, so that an observer sees them in order and never
// under a lock of the store. A call is counted, so that removing an observer waits for it.
#include "host/sip/store/observers.h"

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "halvoran/utils.h"
#include "host/clock.h"
#include "host/common.h"
#include "host/sip/store/tables.h"
#include "support/guarded.h"
#include "support/thread.h"

using namespace halvoran;

namespace {

struct slot {
  std::string type;
  const hlv_sorcery_observer* observer;
  int calls = 0;  // Under registry_lock, as is `added`.
  bool added = true;
};

std::mutex registry_lock;
std::condition_variable registry_idle;
std::vector<std::shared_ptr<slot>> slots;  // In the order added.

struct event {
  store_change change;
  std::string type;
  ref<sorcery_object> object;
};

std::mutex queue_lock;
std::condition_variable queue_changed;
std::deque<event> queue;  // Under queue_lock, as are the three below.
bool running = false;
bool stopping = false;
bool sweep_due = false;
uint64_t posted_events = 0;     // Queued so far,
uint64_t delivered_events = 0;  // and of those, told to the observers.
std::condition_variable delivery_done;
std::atomic<std::thread::id> store_thread_id;
int clock_listener = 0;

// The record's function for `change`, which may be null.
void call(const hlv_sorcery_observer& observer, const event& delivered) {
  const void* const object = delivered.object.get();
  switch (delivered.change) {
    case store_change::created:
      if (observer.created) observer.created(object);
      break;
    case store_change::updated:
      if (observer.updated) observer.updated(object);
      break;
    case store_change::deleted:
      if (observer.deleted) observer.deleted(object);
      break;
    case store_change::loaded:
      if (observer.loaded) observer.loaded(delivered.type.c_str());
      break;
  }
}

void deliver(const event& delivered) {
  std::vector<std::shared_ptr<slot>> asked;
  {
    const std::scoped_lock lock(registry_lock);
    std::ranges::copy_if(slots, std::back_inserter(asked),
                         [&](const auto& each) { return iequals(each->type, delivered.type); });
  }
  for (const auto& each : asked) {
    {
      const std::scoped_lock lock(registry_lock);
      if (!each->added) continue;
      ++each->calls;
    }
    guarded([&] { call(*each->observer, delivered); });
    const std::scoped_lock lock(registry_lock);
    if (--each->calls == 0) registry_idle.notify_all();
  }
}

// Real time to wait for the next expiry. The clock may be held, so a wait is never very short.
std::chrono::microseconds until(int64_t next_us) {
  return std::max<std::chrono::microseconds>(std::chrono::milliseconds(100),
                                             std::chrono::microseconds(next_us - store_now_us()));
}

void run() {
  store_thread_id.store(std::this_thread::get_id());
  int64_t next_expiry_us = 0;
  std::unique_lock lock(queue_lock);
  while (true) {
    if (!queue.empty()) {
      const event delivered = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      deliver(delivered);
      lock.lock();
      ++delivered_events;
      delivery_done.notify_all();
    } else if (stopping) {
      break;
    } else if (sweep_due) {
      sweep_due = false;
      lock.unlock();
      next_expiry_us = contacts_sweep(store_now_us());
      lock.lock();
    } else if (next_expiry_us == 0) {
      queue_changed.wait(lock);
    } else if (queue_changed.wait_for(lock, until(next_expiry_us)) == std::cv_status::timeout) {
      sweep_due = true;
    }
  }
  store_thread_id.store(std::thread::id());
}

background_thread store_thread(run);

}  // namespace

namespace halvoran {

int64_t store_now_us() {
  const timeval now = hlv_tvnow();
  return int64_t{now.tv_sec} * 1000000 + now.tv_usec;
}

void store_post(store_change change, const std::string& type, ref<sorcery_object> object) {
  const std::scoped_lock lock(queue_lock);
  if (!running || stopping) return;
  queue.push_back({change, type, std::move(object)});
  ++posted_events;
  queue_changed.notify_one();
}

void store_settle() {
  std::unique_lock lock(queue_lock);
  const uint64_t target = posted_events;
  delivery_done.wait(lock, [&] { return delivered_events >= target || !running || stopping; });
}

void store_wake() {
  const std::scoped_lock lock(queue_lock);
  sweep_due = true;
  queue_changed.notify_one();
}

bool store_thread_start() {
  {
    const std::scoped_lock lock(queue_lock);
    running = true;
    stopping = false;
  }
  if (store_thread.start() != 0) {
    const std::scoped_lock lock(queue_lock);
    running = false;
    return false;
  }
  clock_listener = clock_listen(store_wake);
  return true;
}

void store_thread_stop() {
  clock_unlisten(std::exchange(clock_listener, 0));
  {
    const std::scoped_lock lock(queue_lock);
    stopping = true;
    queue_changed.notify_one();
    delivery_done.notify_all();
  }
  store_thread.join();
  const std::scoped_lock lock(queue_lock);
  running = false;
  queue.clear();
}

}  // namespace halvoran

int hlv_sorcery_observer_add(hlv_sorcery* sorcery, const char* type,
                             const hlv_sorcery_observer* observer) {
  if (!sorcery || !type || !observer) return -1;
  return guarded_or(-1, [&] {
    {
      const std::scoped_lock lock(tables_lock);
      if (!table_of(type)) return -1;
    }
    auto added = std::make_shared<slot>(slot{to_lower(type), observer});
    const std::scoped_lock lock(registry_lock);
    slots.push_back(std::move(added));
    return 0;
  });
}

void hlv_sorcery_observer_remove(hlv_sorcery*, const char* type,
                                 const hlv_sorcery_observer* observer) {
  if (!type) return;
  std::unique_lock lock(registry_lock);
  const auto found = std::ranges::find_if(slots, [&](const auto& each) {
    return each->observer == observer && iequals(each->type, type);
  });
  if (found == slots.end()) return;
  const std::shared_ptr<slot> removed = *found;
  slots.erase(found);
  removed->added = false;
  // An observer that removes itself, or a module unloaded from one, would wait for itself.
  if (store_thread_id.load() == std::this_thread::get_id()) return;
  registry_idle.wait(lock, [&] { return removed->calls == 0; });
}
