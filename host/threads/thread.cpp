// Threads that the host and its modules start.
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "halvoran/threads.h"
#include "host/common.h"
#include "host/modules.h"
#include "host/service.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

// Detached threads still running, which the host waits for before it stops: a detached thread of
// the host's own would otherwise run on while the program ends.
struct detached_threads {
  std::mutex lock;
  std::condition_variable ended;
  int running = 0;
  bool stopping = false;
};

detached_threads& detached() {
  static detached_threads threads;
  return threads;
}

struct detached_start {
  hlv_module* module;
  void* (*start)(void*);
  void* data;
};

// False, and nothing counted, when a thread would start while the host stops.
bool count_detached(int delta) {
  detached_threads& threads = detached();
  const std::scoped_lock lock(threads.lock);
  if (delta > 0 && threads.stopping) return false;
  threads.running += delta;
  if (threads.running == 0) threads.ended.notify_all();
  return true;
}

void* run_detached(void* argument) {
  const std::unique_ptr<detached_start> start(static_cast<detached_start*>(argument));
  start->start(start->data);
  module_call_end(start->module, call_kind::thread);
  count_detached(-1);
  return nullptr;
}

// A stack of at least the system's minimum; 0 keeps the default.
int create(pthread_t* thread, void* (*start)(void*), void* data, size_t stack_size, bool joinable) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return -1;
  const handle<pthread_attr_t, pthread_attr_destroy> owned(&attributes);
  if (stack_size &&
      pthread_attr_setstacksize(&attributes, std::max<size_t>(stack_size, PTHREAD_STACK_MIN))) {
    return -1;
  }
  if (!joinable && pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED)) return -1;
  return pthread_create(thread, &attributes, start, data) == 0 ? 0 : -1;
}

bool start_threads(const host_settings&) {
  const std::scoped_lock lock(detached().lock);
  detached().stopping = false;
  return true;
}

void stop_threads() {
  detached_threads& threads = detached();
  std::unique_lock lock(threads.lock);
  threads.stopping = true;
  threads.ended.wait(lock, [&] { return threads.running == 0; });
}

const service_registration registered{{"threads", order_threads, start_threads, stop_threads}};

}  // namespace

size_t hlv_background_stacksize(void) {
#if defined(__SANITIZE_ADDRESS__)
  return size_t{4} * 1024 * 1024;  // The sanitizer's red zones take room on each frame.
#else
  return size_t{512} * 1024;
#endif
}

int hlv_pthread_create_stack(pthread_t* thread, void* (*start)(void*), void* data,
                             size_t stack_size) {
  return create(thread, start, data, stack_size, true);
}

int hlv_pthread_create_detached_stack(hlv_module* module, void* (*start)(void*), void* data,
                                      size_t stack_size) {
  return guarded_or(-1, [&] {
    auto started = std::make_unique<detached_start>(detached_start{module, start, data});
    if (!count_detached(+1)) return -1;
    if (!module_call_begin(module, call_kind::thread)) {
      count_detached(-1);
      return -1;
    }
    pthread_t thread{};
    if (create(&thread, run_detached, started.get(), stack_size, false) == 0) {
      (void)started.release();  // Now run_detached's.
      return 0;
    }
    module_call_end(module, call_kind::thread);
    count_detached(-1);
    return -1;
  });
}
