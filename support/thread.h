// A long-lived thread made by the host. One thread at a time may start and join it.
#pragma once

#include <pthread.h>

#include <optional>

#include "halvoran/threads.h"
#include "support/guarded.h"

namespace support {

class background_thread {
 public:
  explicit constexpr background_thread(void (*body)()) : body_(body) {}
  background_thread(const background_thread&) = delete;
  background_thread& operator=(const background_thread&) = delete;

  // Does nothing when the thread has been started and not joined. 0, or -1.
  int start() {
    if (thread_) return 0;
    pthread_t thread{};
    if (hlv_pthread_create_stack(&thread, run, this, hlv_background_stacksize()) != 0) return -1;
    thread_ = thread;
    return 0;
  }

  // Waits for the body, which the caller has told to end.
  void join() {
    if (thread_) pthread_join(*thread_, nullptr);
    thread_.reset();
  }

 private:
  static void* run(void* self) {
    guarded(static_cast<background_thread*>(self)->body_);
    return nullptr;
  }

  void (*body_)();
  std::optional<pthread_t> thread_;
};

}  // namespace support
