// Scheduler contexts: entries ordered by their due time on hlv_tvnow, run by the context's thread.
#include "halvoran/sched.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "host/clock.h"
#include "host/common.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

struct entry {
  int delay_ms;
  int (*callback)(void*);
  void* data;
  int64_t due_us;
};

}  // namespace

struct hlv_sched_context {
  std::mutex lock;
  std::condition_variable changed;  // An entry was added, the clock moved, or the context ends.
  std::map<int, entry> entries;
  std::set<std::pair<int64_t, int>> due;  // Due time and id; equal times run in the order added.
  int last_id = 0;
  int running = 0;               // The id whose callback is under way, or 0.
  bool running_deleted = false;  // hlv_sched_del came while it ran, so it does not repeat.
  bool stopping = false;
  std::thread thread;
  int clock_listener = -1;

  void schedule(int id, entry added) {
    due.emplace(added.due_us, id);
    entries.insert_or_assign(id, added);
    changed.notify_all();
  }

  void run() {
    std::unique_lock guard(lock);
    while (!stopping) {
      if (due.empty()) {
        changed.wait(guard);
        continue;
      }
      const auto [due_us, id] = *due.begin();
      const int64_t now = host_now_us();
      if (due_us > now) {
        // The clock also moves with real time, so wait for that as well as for clock_advance.
        changed.wait_for(guard, std::chrono::microseconds(due_us - now));
        continue;
      }
      due.erase(due.begin());
      const auto found = entries.find(id);
      entry taken = found->second;
      entries.erase(found);
      running = id;
      running_deleted = false;
      guard.unlock();
      const int again = taken.callback(taken.data);
      guard.lock();
      running = 0;
      if (again && !running_deleted && !stopping) {
        taken.due_us = host_now_us() + int64_t{taken.delay_ms} * 1000;
        schedule(id, taken);
      }
    }
  }
};

hlv_sched_context* hlv_sched_context_create(void) {
  return guarded_or(nullptr, [] {
    auto context = std::make_unique<hlv_sched_context>();
    hlv_sched_context* const woken = context.get();
    context->clock_listener = clock_listen([woken] {
      const std::scoped_lock lock(woken->lock);
      woken->changed.notify_all();
    });
    return context.release();
  });
}

int hlv_sched_start_thread(hlv_sched_context* context) {
  return guarded_or(-1, [&] {
    const std::scoped_lock lock(context->lock);
    if (!context->thread.joinable()) {
      context->thread = std::thread([context] { guarded([context] { context->run(); }); });
    }
    return 0;
  });
}

void hlv_sched_context_destroy(hlv_sched_context* context) {
  if (!context) return;
  const std::unique_ptr<hlv_sched_context> owned(context);
  {
    const std::scoped_lock lock(context->lock);
    context->stopping = true;
    context->changed.notify_all();
  }
  if (context->thread.joinable()) context->thread.join();
  clock_unlisten(context->clock_listener);
}

int hlv_sched_add(hlv_sched_context* context, int delay_ms, int (*callback)(void* data),
                  void* data) {
  if (!context || !callback || delay_ms < 0) return -1;
  return guarded_or(-1, [&] {
    const std::scoped_lock lock(context->lock);
    if (context->stopping) return -1;
    // Ids stay positive; one still in use after the counter wraps is skipped.
    int id = context->last_id;
    do {
      id = id == INT32_MAX ? 1 : id + 1;
    } while (context->entries.count(id) || id == context->running);
    context->last_id = id;
    context->schedule(id, {delay_ms, callback, data, host_now_us() + int64_t{delay_ms} * 1000});
    return id;
  });
}

int hlv_sched_del(hlv_sched_context* context, int id) {
  if (!context || id <= 0) return -1;
  const std::scoped_lock lock(context->lock);
  if (id == context->running) context->running_deleted = true;
  const auto found = context->entries.find(id);
  if (found == context->entries.end()) return -1;
  context->due.erase({found->second.due_us, id});
  context->entries.erase(found);
  return 0;
}
