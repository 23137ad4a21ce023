// The message service: queued messages run through the dialplan one at a time, on one thread, so
// that they leave in the order queued.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/common.h"
#include "host/message/functions.h"
#include "host/message/message.h"
#include "host/pbx/interpreter.h"
#include "host/service.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

// Passes messages from any thread to a single dispatcher, which runs each through the dialplan.
// hlv_msg_queue appends and wakes it; dispatch takes the oldest and calls route. The queue and
// both flags are touched only under queue_lock, and start and stop open and close the intake.
std::mutex queue_lock;
std::condition_variable queue_changed;
std::deque<ref<hlv_msg>> queued;
bool accepting = false;
bool stopping = false;
std::thread dispatcher;

void route(const ref<hlv_msg>& msg) {
  const std::string context = msg_context(*msg);
  const std::string extension = msg_exten(*msg);
  // The frame holds a plain pointer; the reference in dispatch keeps the message alive for the
  // run.
  run_frame frame{.msg = msg.get()};
  if (!run_extension(frame, context, extension)) {
    HLV_LOG(HLV_LOG_WARNING,
            "Dropped a message for extension '%s' of context '%s': there is none\n",
            extension.c_str(), context.c_str());
  }
}

void dispatch() {
  std::unique_lock lock(queue_lock);
  while (true) {
    queue_changed.wait(lock, [] { return stopping || !queued.empty(); });
    // Stopping comes before messages that still wait, so the thread ends after the one it is
    // routing.
    if (stopping) return;
    const ref<hlv_msg> next = std::move(queued.front());
    queued.pop_front();
    // Routing may take long and may queue further messages, which needs this lock.
    lock.unlock();
    guarded([&] { route(next); });
    lock.lock();
  }
}

bool start(const host_settings&) {
  // Before the thread starts, so that the first message already finds its functions.
  register_message_functions();
  const std::scoped_lock lock(queue_lock);
  stopping = false;
  dispatcher = std::thread(dispatch);
  accepting = true;
  return true;
}

// Messages still queued are dropped: what would route them is stopping.
void stop() {
  std::deque<ref<hlv_msg>> dropped;
  {
    const std::scoped_lock lock(queue_lock);
    accepting = false;
    stopping = true;
    dropped.swap(queued);
  }
  queue_changed.notify_all();
  // Joined without the lock, which the dispatcher needs in order to see the flag and return.
  if (dispatcher.joinable()) dispatcher.join();
  if (!dropped.empty()) {
    HLV_LOG(HLV_LOG_NOTICE, "Dropped %zu queued messages at the stop\n", dropped.size());
  }
  unregister_message_functions();
}

const service_registration registered{{"messages", order_messages, start, stop}};

}  // namespace

int hlv_msg_queue(hlv_msg* msg) {
  // The caller's reference is taken whatever the result, so a refused message is released here.
  auto taken = ref<hlv_msg>::adopt(msg);
  if (!msg) return -1;
  bool refused = false;
  const int result = guarded_or(-1, [&] {
    {
      const std::scoped_lock lock(queue_lock);
      if (!accepting) {
        refused = true;
        return -1;
      }
      queued.push_back(std::move(taken));
    }
    queue_changed.notify_one();
    return 0;
  });
  if (refused) HLV_LOG(HLV_LOG_WARNING, "Dropped a message: the host is not routing messages\n");
  return result;
}
