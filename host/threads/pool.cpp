// Thread pools: a queue of tasks, taken in order by threads that grow with demand.
#include "host/threads/pool.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/common.h"
#include "support/guarded.h"

using namespace halvoran;

struct hlv_threadpool {
  hlv_threadpool(const char* pool_name, const hlv_threadpool_options& pool_options)
      : name(pool_name), options(pool_options) {
    options.max_size = options.max_size > 0 ? std::max(options.max_size, options.initial_size) : 0;
  }

  const std::string name;
  hlv_threadpool_options options;

  std::mutex lock;
  std::condition_variable work;
  std::deque<std::function<void()>> tasks;  // Taken from the front, so they start in order.
  size_t idle = 0;                          // Threads waiting for a task.
  bool stopping = false;
  std::vector<std::thread> threads;
  std::vector<std::thread::id> ended;  // Threads that have left on their idle time-out.
};

namespace {

// Waits for work as long as the pool lets an idle thread live. The time-out only trims threads,
// which nothing can observe, so it runs on the system's clock rather than the host's.
bool wait_for_work(hlv_threadpool& pool, std::unique_lock<std::mutex>& lock) {
  const auto ready = [&] { return !pool.tasks.empty() || pool.stopping; };
  ++pool.idle;
  bool woken = true;
  if (pool.options.idle_timeout > 0) {
    woken = pool.work.wait_for(lock, std::chrono::seconds(pool.options.idle_timeout), ready);
  } else {
    pool.work.wait(lock, ready);
  }
  --pool.idle;
  return woken;
}

void work(hlv_threadpool& pool) {
  pthread_setname_np(pthread_self(), cut(pool.name, 15).c_str());
  std::unique_lock lock(pool.lock);
  for (;;) {
    const bool woken = wait_for_work(pool, lock);
    if (pool.tasks.empty()) {
      if (pool.stopping || !woken) break;
      continue;
    }
    const std::function<void()> task = std::move(pool.tasks.front());
    pool.tasks.pop_front();
    lock.unlock();
    guarded(task);
    lock.lock();
  }
  if (!pool.stopping) pool.ended.push_back(std::this_thread::get_id());
}

// Joins the threads that have left. Under the pool's lock, which they no longer need.
void reap(hlv_threadpool& pool) {
  for (const std::thread::id id : pool.ended) {
    const auto found = std::find_if(pool.threads.begin(), pool.threads.end(),
                                    [&](const std::thread& each) { return each.get_id() == id; });
    if (found == pool.threads.end()) continue;
    found->join();
    pool.threads.erase(found);
  }
  pool.ended.clear();
}

// Adds `count` threads, fewer when the pool is at its size. Under the pool's lock.
void grow(hlv_threadpool& pool, int count) {
  for (; count > 0; --count) {
    const size_t size = pool.threads.size();
    if (pool.options.max_size > 0 && size >= static_cast<size_t>(pool.options.max_size)) return;
    pool.threads.emplace_back(work, std::ref(pool));
  }
}

}  // namespace

int halvoran::threadpool_push(hlv_threadpool* pool, std::function<void()> task) {
  return guarded_or(-1, [&] {
    const std::scoped_lock lock(pool->lock);
    reap(*pool);
    pool->tasks.push_back(std::move(task));
    if (pool->idle < pool->tasks.size()) {
      // A pool that has shrunk to nothing needs one thread, whatever its increment.
      const int wanted = std::max(pool->options.auto_increment, pool->threads.empty() ? 1 : 0);
      try {
        grow(*pool, wanted);
      } catch (...) {
        if (pool->threads.empty()) {
          pool->tasks.pop_back();
          throw;
        }
      }
    }
    pool->work.notify_one();
    return 0;
  });
}

hlv_threadpool* hlv_threadpool_create(const char* name, const hlv_threadpool_options* options) {
  return guarded_or(nullptr, [&]() -> hlv_threadpool* {
    if (!options || options->version != HLV_THREADPOOL_OPTIONS_VERSION) return nullptr;
    auto pool = std::make_unique<hlv_threadpool>(name, *options);
    try {
      const std::scoped_lock lock(pool->lock);
      grow(*pool, options->initial_size);
    } catch (...) {
      hlv_threadpool_shutdown(pool.release());
      throw;
    }
    return pool.release();
  });
}

int hlv_threadpool_push(hlv_threadpool* pool, int (*task)(void* data), void* data) {
  return threadpool_push(pool, [task, data] { task(data); });
}

void hlv_threadpool_shutdown(hlv_threadpool* pool) {
  if (!pool) return;
  const std::unique_ptr<hlv_threadpool> owned(pool);
  std::unique_lock lock(pool->lock);
  pool->stopping = true;
  pool->work.notify_all();
  // A task may still push others, and so add threads, until the last one has ended.
  while (!pool->threads.empty()) {
    std::thread thread = std::move(pool->threads.back());
    pool->threads.pop_back();
    lock.unlock();
    thread.join();
    lock.lock();
  }
}
