// The host's clock, which tests can move forward. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace halvoran {

// The reading of hlv_tvnow, in microseconds.
int64_t host_now_us();

// Moves hlv_tvnow forward by `step` and tells every listener.
void clock_advance(std::chrono::milliseconds step);

// Stops the clock at its reading now, so that only clock_advance moves it, until clock_resume:
// for tests that count in whole seconds.
void clock_hold();
void clock_resume();

// Calls `listener` after each clock_advance, on the thread that advanced the clock, until the
// returned id is passed to clock_unlisten, which waits for a call under way.
int clock_listen(std::function<void()> listener);
void clock_unlisten(int id);

}  // namespace halvoran
