// Topics, forwards and routers. A topic hands each message to its subscribers under its own lock,
// so that the order of publication is the order in which every subscriber receives; a router only
// queues there, and its own thread calls the routes.
#include "host/stasis/bus.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/common.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

// Called under the topic's lock: it must not wait.
struct subscriber {
  virtual ~subscriber() = default;
  virtual void receive(const std::shared_ptr<const stasis_message>& message) = 0;
};

}  // namespace

struct stasis_topic {
  std::string name;
  std::mutex lock;
  std::vector<std::shared_ptr<subscriber>> subscribers;  // Under `lock`.
};

namespace {

void subscribe(stasis_topic& topic, std::shared_ptr<subscriber> added) {
  const std::scoped_lock lock(topic.lock);
  topic.subscribers.push_back(std::move(added));
}

// Once this returns, the topic no longer hands anything to `removed`.
void unsubscribe(stasis_topic& topic, const subscriber* removed) {
  const std::scoped_lock lock(topic.lock);
  std::erase_if(topic.subscribers, [&](const auto& each) { return each.get() == removed; });
}

void deliver(stasis_topic& topic, const std::shared_ptr<const stasis_message>& message) {
  const std::scoped_lock lock(topic.lock);
  for (const auto& each : topic.subscribers) each->receive(message);
}

// Holds the destination for as long as the forward lasts.
struct forwarder final : subscriber {
  explicit forwarder(ref<stasis_topic> destination) : to(std::move(destination)) {}
  void receive(const std::shared_ptr<const stasis_message>& message) override {
    deliver(*to, message);
  }
  ref<stasis_topic> to;
};

struct route {
  const stasis_message_type* type;
  void (*call)(void* data, stasis_message_router* router, const stasis_message* message);
  void* data;
};

// What the router's thread shares with the topic and with stasis_message_router_add.
struct router_queue final : subscriber {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::shared_ptr<const stasis_message>> waiting;  // Under `lock`, as are the others.
  std::vector<route> routes;
  bool stopping = false;

  void receive(const std::shared_ptr<const stasis_message>& message) override {
    const std::scoped_lock guard(lock);
    waiting.push_back(message);
    changed.notify_one();
  }

  // The router's thread. A message of a type without a route is dropped.
  void run(stasis_message_router* router) {
    std::unique_lock guard(lock);
    while (true) {
      changed.wait(guard, [&] { return stopping || !waiting.empty(); });
      if (stopping) return;
      const std::shared_ptr<const stasis_message> message = std::move(waiting.front());
      waiting.pop_front();
      const auto found = std::ranges::find(routes, message->type, &route::type);
      if (found == routes.end()) continue;
      const route chosen = *found;
      guard.unlock();
      chosen.call(chosen.data, router, message.get());
      guard.lock();
    }
  }
};

}  // namespace

struct stasis_forward {
  ref<stasis_topic> from;
  std::shared_ptr<forwarder> link;
};

struct stasis_message_router {
  ref<stasis_topic> topic;
  std::shared_ptr<router_queue> queue;
  std::thread thread;
};

void halvoran::stasis_publish(stasis_topic& topic, const stasis_message_type& type,
                              std::shared_ptr<const void> payload) {
  deliver(topic, std::make_shared<const stasis_message>(stasis_message{&type, std::move(payload)}));
}

stasis_topic* stasis_topic_create(const char* name) {
  return guarded_or(static_cast<stasis_topic*>(nullptr), [&] {
    ref<stasis_topic> topic = make_object<stasis_topic>();
    topic->name = or_empty(name);
    return topic.release();
  });
}

stasis_forward* stasis_forward_all(stasis_topic* from, stasis_topic* to) {
  // A topic forwarded onto itself would publish for ever.
  if (!from || !to || from == to) return nullptr;
  return guarded_or(static_cast<stasis_forward*>(nullptr), [&] {
    auto forward = std::make_unique<stasis_forward>(stasis_forward{
        ref<stasis_topic>::share(from), std::make_shared<forwarder>(ref<stasis_topic>::share(to))});
    subscribe(*from, forward->link);
    return forward.release();
  });
}

void stasis_forward_cancel(stasis_forward* forward) {
  if (!forward) return;
  const std::unique_ptr<stasis_forward> cancelled(forward);
  unsubscribe(*cancelled->from, cancelled->link.get());
}

stasis_message_router* stasis_message_router_create(stasis_topic* topic) {
  if (!topic) return nullptr;
  return guarded_or(static_cast<stasis_message_router*>(nullptr), [&] {
    auto router = std::make_unique<stasis_message_router>(
        stasis_message_router{ref<stasis_topic>::share(topic), std::make_shared<router_queue>()});
    // The thread keeps the queue alive by itself, so that a route may end its own router.
    router->thread = std::thread(
        [queue = router->queue, self = router.get()] { guarded([&] { queue->run(self); }); });
    subscribe(*topic, router->queue);
    return router.release();
  });
}

int stasis_message_router_add(stasis_message_router* router, const stasis_message_type* type,
                              void (*call)(void*, stasis_message_router*, const stasis_message*),
                              void* data) {
  if (!router || !type || !call) return -1;
  return guarded_or(-1, [&] {
    const std::scoped_lock lock(router->queue->lock);
    router->queue->routes.push_back({type, call, data});
    return 0;
  });
}

void stasis_message_router_unsubscribe_and_join(stasis_message_router* router) {
  if (!router) return;
  const std::unique_ptr<stasis_message_router> ended(router);
  unsubscribe(*ended->topic, ended->queue.get());
  {
    const std::scoped_lock lock(ended->queue->lock);
    ended->queue->stopping = true;
    ended->queue->changed.notify_all();
  }
  if (ended->thread.get_id() == std::this_thread::get_id()) {
    ended->thread.detach();
  } else {
    ended->thread.join();
  }
}

const void* stasis_message_data(const stasis_message* message) {
  return message ? message->payload.get() : nullptr;
}
