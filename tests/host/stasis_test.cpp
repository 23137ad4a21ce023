// The message bus: a router receives in the order of publication, each type at its own route,
// through a forward until it is cancelled, and nothing after it has been unsubscribed.
#include "halvoran/stasis.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/stasis/bus.h"
#include "support/object.h"
#include "tests/rig/rig.h"

namespace {

const stasis_message_type first_type{"first"};
const stasis_message_type second_type{"second"};
const stasis_message_type unrouted_type{"unrouted"};

// What the routes received: the route's tag and the payload, in the order the routes ran.
struct received {
  std::mutex lock;
  std::vector<std::string> seen;

  size_t size() {
    const std::scoped_lock guard(lock);
    return seen.size();
  }
};

template <char Tag>
void record(void* data, stasis_message_router*, const stasis_message* message) {
  auto& into = *static_cast<received*>(data);
  const std::scoped_lock guard(into.lock);
  into.seen.push_back(Tag + std::string(":") +
                      *static_cast<const std::string*>(stasis_message_data(message)));
}

void publish(stasis_topic* topic, const stasis_message_type& type, std::string text) {
  halvoran::stasis_publish(*topic, type, std::make_shared<const std::string>(std::move(text)));
}

class stasis : public testing::Test {
 protected:
  stasis()
      : source_(support::ref<stasis_topic>::adopt(stasis_topic_create("source"))),
        sink_(support::ref<stasis_topic>::adopt(stasis_topic_create("sink"))) {
    router_ = stasis_message_router_create(sink_.get());
    stasis_message_router_add(router_, &first_type, record<'a'>, &received_);
    stasis_message_router_add(router_, &second_type, record<'b'>, &received_);
  }
  ~stasis() override { stasis_message_router_unsubscribe_and_join(router_); }

  support::ref<stasis_topic> source_;
  support::ref<stasis_topic> sink_;
  stasis_message_router* router_;
  received received_;
};

TEST_F(stasis, routes_run_in_publication_order_each_for_its_type_and_from_every_publisher) {
  stasis_forward* const forward = stasis_forward_all(source_.get(), sink_.get());
  ASSERT_NE(forward, nullptr);
  // Two publishers at once, one on the forwarded topic, one on the router's own.
  constexpr int each_count = 200;
  std::thread other([&] {
    for (int index = 0; index < each_count; ++index) {
      publish(sink_.get(), second_type, "s" + std::to_string(index));
    }
  });
  for (int index = 0; index < each_count; ++index) {
    publish(source_.get(), unrouted_type, "dropped");
    publish(source_.get(), first_type, "f" + std::to_string(index));
  }
  other.join();
  ASSERT_TRUE(rig::wait_until([&] { return received_.size() >= size_t{2} * each_count; }));
  stasis_forward_cancel(forward);

  // Each publisher's messages in its own order, each at its type's route, none of the unrouted.
  std::vector<std::string> firsts;
  std::vector<std::string> seconds;
  for (const std::string& each : received_.seen)
    (each[0] == 'a' ? firsts : seconds).push_back(each);
  ASSERT_EQ(firsts.size(), static_cast<size_t>(each_count));
  ASSERT_EQ(seconds.size(), static_cast<size_t>(each_count));
  for (int index = 0; index < each_count; ++index) {
    EXPECT_EQ(firsts[index], "a:f" + std::to_string(index));
    EXPECT_EQ(seconds[index], "b:s" + std::to_string(index));
  }
}

TEST_F(stasis, a_cancelled_forward_and_an_unsubscribed_router_receive_nothing_more) {
  stasis_forward_cancel(stasis_forward_all(source_.get(), sink_.get()));
  publish(source_.get(), first_type, "after cancel");
  // The marker comes after the message that must not arrive, so once it is in, that one is not.
  publish(sink_.get(), second_type, "marker");
  ASSERT_TRUE(rig::wait_until([&] { return received_.size() >= 1; }));
  EXPECT_EQ(received_.seen, std::vector<std::string>{"b:marker"});

  stasis_message_router_unsubscribe_and_join(std::exchange(router_, nullptr));
  publish(sink_.get(), first_type, "after unsubscribe");
  EXPECT_EQ(received_.size(), 1u);
}

// A route may end its own router, from the router's thread.
TEST_F(stasis, a_route_can_unsubscribe_its_own_router) {
  stasis_message_router* const own = stasis_message_router_create(sink_.get());
  stasis_message_router_add(
      own, &first_type,
      [](void*, stasis_message_router* router, const stasis_message*) {
        stasis_message_router_unsubscribe_and_join(router);
      },
      nullptr);
  publish(sink_.get(), first_type, "end");
  publish(sink_.get(), second_type, "after");
  EXPECT_TRUE(rig::wait_until([&] { return received_.size() == 2; }));
}

}  // namespace
