/*
 * Pushes tasks into thread pools and starts detached threads, then judges both by what the work
 * leaves in the test's own variables. Every task gets a pointer to such a variable, so the tests
 * read results after the call that waits for the work: the pool's shutdown, or the end of the
 * host. One pool is held to a single thread to check order, another must grow to two.
 */
#include "halvoran/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/rig/rig.h"

namespace {

// The base lists the increment before the initial size, the constructor takes them the other way
// round: (0, 1, 2) starts with no thread, adds one at a time and stops at two.
struct pool_options : hlv_threadpool_options {
  pool_options(int initial, int increment, int max)
      : hlv_threadpool_options{HLV_THREADPOOL_OPTIONS_VERSION, 0, increment, initial, max} {}
};

TEST(ThreadPool, OneThreadRunsTasksInTheOrderPushedAndShutdownRunsThemAll) {
  const pool_options options(1, 0, 1);
  hlv_threadpool* const pool = hlv_threadpool_create("ordered", &options);
  ASSERT_NE(pool, nullptr);
  struct record {
    std::mutex lock;
    std::vector<int> order;
  } started;
  struct task {
    record* shared;
    int index;
  };
  std::vector<task> tasks;
  // The vector is filled before the first push because the pool gets pointers to its elements,
  // which a reallocation would leave dangling.
  tasks.reserve(200);
  for (int index = 0; index < 200; ++index) tasks.push_back({&started, index});
  for (task& each : tasks) {
    ASSERT_EQ(hlv_threadpool_push(
                  pool,
                  [](void* data) {
                    auto* const pushed = static_cast<task*>(data);
                    const std::scoped_lock lock(pushed->shared->lock);
                    pushed->shared->order.push_back(pushed->index);
                    return 0;
                  },
                  &each),
              0);
  }
  hlv_threadpool_shutdown(pool);
  std::vector<int> expected(200);
  for (int index = 0; index < 200; ++index) expected[index] = index;
  EXPECT_EQ(started.order, expected);
}

// Two tasks that each wait for the other finish only if the pool added a thread for the second.
TEST(ThreadPool, AddsAThreadWhenATaskFindsNoneIdle) {
  struct meeting {
    std::mutex lock;
    std::condition_variable arrived;
    int present = 0;
    std::atomic<int> met{0};
  } both;
  const auto meet = [](void* data) {
    auto* const shared = static_cast<meeting*>(data);
    std::unique_lock lock(shared->lock);
    ++shared->present;
    shared->arrived.notify_all();
    // Waiting gives up the lock, so the second task can enter. In a pool that stayed at one thread
    // the first would time out alone, the second would then find both present, and met would be 1.
    if (shared->arrived.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return shared->present == 2; })) {
      ++shared->met;
    }
    return 0;
  };
  // From 0 the first push must already add a thread; from 1 only the second must.
  for (const int initial : {0, 1}) {
    both.present = 0;
    both.met = 0;
    const pool_options options(initial, 1, 2);
    hlv_threadpool* const pool = hlv_threadpool_create("growing", &options);
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(hlv_threadpool_push(pool, meet, &both), 0);
    ASSERT_EQ(hlv_threadpool_push(pool, meet, &both), 0);
    hlv_threadpool_shutdown(pool);
    EXPECT_EQ(both.met, 2) << "initial size " << initial;
  }
}

TEST(Threads, DetachedThreadRunsAndTheHostWaitsForItWhenStopping) {
  // Declared outside the block, as the thread may still write to it while the host is being
  // destroyed.
  std::atomic<bool> ran{false};
  {
    rig::host host;
    ASSERT_TRUE(host.booted());
    ASSERT_EQ(hlv_pthread_create_detached_stack(
                  nullptr,
                  [](void* data) -> void* {
                    static_cast<std::atomic<bool>*>(data)->store(true);
                    return nullptr;
                  },
                  &ran, hlv_background_stacksize()),
              0);
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(hlv_pthread_create_detached_stack(
                nullptr, [](void*) -> void* { return nullptr; }, nullptr, 0),
            -1)
      << "a stopped host starts no detached thread";
}

}  // namespace
