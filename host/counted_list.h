// Registered entries that are called outside the list's lock, each call counted so that removing
// an entry waits for its calls under way: for registries that are not one entry a name, like the
// console's commands and the configuration hooks. Any thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <utility>

#include "support/guarded.h"

namespace halvoran {

// `Entry` has `int calls` and `bool retired`, both false at first. A retired entry is being
// removed: a reader of `entries` skips it, so that no call of it starts.
template <class Entry>
class counted_list {
 public:
  std::mutex lock;  // Over `entries` and their counts.
  std::list<Entry> entries;

  // Runs `body` as a call of `entry`, with `held`, which holds `lock`, released meanwhile and
  // taken again before it returns. What `body` throws ends here, and is logged as at `site`.
  template <class Body>
  void call(std::unique_lock<std::mutex>& held, Entry& entry, Body&& body,
            support::call_site site = {}) {
    ++entry.calls;
    held.unlock();
    support::guarded(std::forward<Body>(body), site);
    held.lock();
    --entry.calls;
    calls_ended_.notify_all();
  }

  // Retires each entry for which `matches` holds, waits until none of them is called, then
  // removes them. Not from inside a call of one of them, which would wait for itself.
  template <class Matches>
  void remove_if(Matches matches) {
    std::unique_lock held(lock);
    for (Entry& each : entries) {
      if (matches(std::as_const(each))) each.retired = true;
    }
    calls_ended_.wait(held, [&] {
      return std::none_of(entries.begin(), entries.end(),
                          [&](const Entry& each) { return matches(each) && each.calls > 0; });
    });
    entries.remove_if(matches);
  }

 private:
  std::condition_variable calls_ended_;
};

}  // namespace halvoran
