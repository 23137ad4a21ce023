#include "module/phone_network_handler2.h"

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <mutex>

#include "halvoran/utils.h"
#include "module/common.h"
#include "support/file.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

// The pipe is only a doorbell: it holds one byte while the queue has messages that the reader has
// not been woken for, so a writer never blocks on it however long the backlog grows.
std::mutex read_queue_lock;
std::deque<ref<hlv_msg>> read_queue;
bool doorbell_rung = false;
descriptor doorbell_in;
descriptor doorbell_out;

// Under read_queue_lock.
void ring() {
  if (doorbell_rung) return;
  const char token = 0;
  doorbell_rung = TEMP_FAILURE_RETRY(write(doorbell_out.get(), &token, 1)) == 1;
}

// Under read_queue_lock.
void silence() {
  char tokens[16];
  while (TEMP_FAILURE_RETRY(read(doorbell_in.get(), tokens, sizeof tokens)) > 0) {
  }
  doorbell_rung = false;
}

// Under read_queue_lock. None when the queue is empty, as after a wake-up without a message.
ref<hlv_msg> take_oldest() {
  ref<hlv_msg> oldest;
  if (!read_queue.empty()) {
    oldest = std::move(read_queue.front());
    read_queue.pop_front();
  }
  if (read_queue.empty()) silence();
  return oldest;
}

int receive_msg(hlv_msg* msg, const char* /*to*/, const char* /*from*/) {
  return guarded_or(-1, [&] {
    const std::scoped_lock lock(read_queue_lock);
    if (!doorbell_out) return -1;
    read_queue.push_back(ref<hlv_msg>::share(msg));
    ring();
    return 0;
  });
}

const hlv_msg_tech technology = {.name = "zorbel_phone", .send = receive_msg};

void network_handler_destroy() {
  hlv_msg_tech_unregister(&technology);
  std::deque<ref<hlv_msg>> unread;
  const std::scoped_lock lock(read_queue_lock);
  doorbell_in = descriptor();
  doorbell_out = descriptor();
  doorbell_rung = false;
  unread.swap(read_queue);
}

}  // namespace

int phone_network_handler2_init() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    KVEX_LOG("Unable to create the message pipe\n");
    return -1;
  }
  {
    const std::scoped_lock lock(read_queue_lock);
    doorbell_in = descriptor(ends[0]);
    doorbell_out = descriptor(ends[1]);
  }
  if (hlv_msg_tech_register(&technology) != 0) {
    KVEX_LOG("Unable to register message technology %s\n", technology.name);
    network_handler_destroy();
    return -1;
  }
  return 0;
}

void phone_network_handler2_destroy() { network_handler_destroy(); }

ref<hlv_msg> phone_network_handler2_read_msg(int timeout_ms) {
  int fd;
  {
    const std::scoped_lock lock(read_queue_lock);
    if (!read_queue.empty()) return take_oldest();
    fd = doorbell_in.get();
  }
  if (fd < 0 || hlv_wait_for_input(fd, timeout_ms) <= 0) return nullptr;
  const std::scoped_lock lock(read_queue_lock);
  return take_oldest();
}

void phone_network_handler2_wake() {
  const std::scoped_lock lock(read_queue_lock);
  if (doorbell_out) ring();
}

int phone_network_handler2_write_msg(ref<hlv_msg> message) {
  const int result = hlv_msg_queue(message.release());
  if (result == -1) {
    KVEX_LOG("message queue failed %d\n", result);
    return -1;
  }
  return 0;
}

}  // namespace zorbel
