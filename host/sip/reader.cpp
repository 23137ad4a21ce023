#include "host/sip/reader.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/common.h"
#include "support/guarded.h"

namespace halvoran {
namespace {

struct reader_state {
  std::mutex lock;
  std::condition_variable posted;
  std::deque<std::function<void()>> work;
  bool running = false;
  std::thread thread;
};

reader_state reader;

void run() {
  std::unique_lock lock(reader.lock);
  while (true) {
    reader.posted.wait(lock, [] { return !reader.running || !reader.work.empty(); });
    if (!reader.running) return;
    std::deque<std::function<void()>> ready;
    ready.swap(reader.work);
    lock.unlock();
    for (auto& each : ready) guarded(each);
    ready.clear();
    lock.lock();
  }
}

}  // namespace

void sip_reader_start() {
  const std::scoped_lock lock(reader.lock);
  reader.running = true;
  reader.thread = std::thread(run);
}

void sip_reader_stop() {
  std::deque<std::function<void()>> dropped;
  {
    const std::scoped_lock lock(reader.lock);
    reader.running = false;
    dropped.swap(reader.work);
  }
  reader.posted.notify_all();
  if (reader.thread.joinable()) reader.thread.join();
}

bool sip_reader_post(std::function<void()> work) {
  bool was_idle = false;
  const bool posted = guarded_or(false, [&] {
    const std::scoped_lock lock(reader.lock);
    if (!reader.running) return false;
    was_idle = reader.work.empty();
    reader.work.push_back(std::move(work));
    return true;
  });
  if (!posted) return false;
  // The reader takes all that waits at once: only the first of a burst needs to wake it.
  if (was_idle) reader.posted.notify_one();
  return true;
}

}  // namespace halvoran
