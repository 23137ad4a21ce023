#include "halvoran/sched.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "host/clock.h"
#include "tests/rig/rig.h"

namespace {

using namespace std::chrono_literals;

// Long delays, so that only clock_advance makes entries due while a test runs.
constexpr int delay_ms = 60'000;

struct counter {
  std::atomic<int> runs{0};
  int repeats = 0;  // Runs after which the callback still asks to repeat.

  static int callback(void* data) {
    auto* const self = static_cast<counter*>(data);
    return ++self->runs <= self->repeats;
  }
};

class Sched : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(context_, nullptr);
    ASSERT_EQ(hlv_sched_start_thread(context_), 0);
  }
  void TearDown() override { hlv_sched_context_destroy(context_); }

  int add(counter& entry, int delay = delay_ms) {
    return hlv_sched_add(context_, delay, counter::callback, &entry);
  }

  // Moves the clock by one delay and waits until everything due by then has run: a marker added
  // after the others with the same due time runs after them.
  void advance_and_settle() {
    counter marker;
    ASSERT_GT(add(marker, 0), 0);
    ASSERT_TRUE(rig::wait_until([&] { return marker.runs == 1; }));
    counter after;
    ASSERT_GT(add(after), 0);
    halvoran::clock_advance(std::chrono::milliseconds(delay_ms));
    ASSERT_TRUE(rig::wait_until([&] { return after.runs == 1; }));
  }

  hlv_sched_context* const context_ = hlv_sched_context_create();
};

TEST_F(Sched, RunsWhenTheClockReachesTheDelayAndRepeatsWhileTheCallbackAsks) {
  counter once;
  counter thrice;
  thrice.repeats = 2;
  ASSERT_GT(add(once), 0);
  const int id = add(thrice);
  ASSERT_GT(id, 0);
  halvoran::clock_advance(std::chrono::milliseconds(delay_ms / 2));
  counter half;
  ASSERT_GT(add(half, 0), 0);
  ASSERT_TRUE(rig::wait_until([&] { return half.runs == 1; }));
  EXPECT_EQ(once.runs, 0);
  EXPECT_EQ(thrice.runs, 0);

  halvoran::clock_advance(std::chrono::milliseconds(delay_ms / 2));
  ASSERT_TRUE(rig::wait_until([&] { return once.runs == 1 && thrice.runs == 1; }));
  for (int expected = 2; expected <= 3; ++expected) {
    advance_and_settle();
    EXPECT_EQ(thrice.runs, expected);
  }
  advance_and_settle();
  EXPECT_EQ(thrice.runs, 3);
  EXPECT_EQ(once.runs, 1);
  EXPECT_EQ(hlv_sched_del(context_, id), -1) << "it has run";
}

TEST_F(Sched, DeletedEntryDoesNotRun) {
  counter deleted;
  counter kept;
  const int id = add(deleted);
  ASSERT_GT(add(kept), 0);
  EXPECT_EQ(hlv_sched_del(context_, id), 0);
  EXPECT_EQ(hlv_sched_del(context_, id), -1);
  advance_and_settle();
  EXPECT_EQ(deleted.runs, 0);
  EXPECT_EQ(kept.runs, 1);
}

// A delete while the callback runs answers at once, and ends the repeats.
TEST_F(Sched, DeleteWhileRunningDoesNotWaitAndStopsTheRepeat) {
  struct gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> runs{0};
  } entry;
  const int id = hlv_sched_add(
      context_, delay_ms,
      [](void* data) {
        auto* const self = static_cast<gate*>(data);
        ++self->runs;
        std::unique_lock lock(self->lock);
        self->opened.wait(lock, [&] { return self->open; });
        return 1;
      },
      &entry);
  ASSERT_GT(id, 0);
  halvoran::clock_advance(std::chrono::milliseconds(delay_ms));
  ASSERT_TRUE(rig::wait_until([&] { return entry.runs == 1; }));
  EXPECT_EQ(hlv_sched_del(context_, id), -1);
  {
    const std::scoped_lock lock(entry.lock);
    entry.open = true;
  }
  entry.opened.notify_all();
  advance_and_settle();
  EXPECT_EQ(entry.runs, 1);
}

}  // namespace
