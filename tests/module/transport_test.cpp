// The read queue between the host's threads and the module's reader.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "halvoran/message.h"
#include "module/phone_network_handler2.h"
#include "tests/rig/rig.h"

namespace zorbel {
namespace {

class transport : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(phone_network_handler2_init(), 0);
  }
  void TearDown() override { phone_network_handler2_destroy(); }

  // Delivers a message to the module the way the dialplan does.
  static void deliver(int number) {
    hlv_msg* const msg = hlv_msg_alloc();
    hlv_msg_set_var(msg, "N", std::to_string(number).c_str());
    ASSERT_EQ(hlv_msg_send(msg, "zorbel_phone:blah", nullptr), 0);
  }

  static int number_of(const support::ref<hlv_msg>& msg) {
    return std::stoi(hlv_msg_get_var(msg.get(), "N"));
  }

  rig::host host_;
};

TEST_F(transport, a_backlog_of_any_size_drains_in_order) {
  // More messages than a pipe holds tokens: the writers must never wait for the reader.
  constexpr int backlog = 40000;
  std::thread writer([] {
    for (int number = 0; number < backlog; ++number) deliver(number);
  });
  writer.join();
  for (int expected = 0; expected < backlog; ++expected) {
    const auto msg = phone_network_handler2_read_msg(1000);
    ASSERT_TRUE(msg) << "message " << expected << " is missing";
    ASSERT_EQ(number_of(msg), expected);
  }
  EXPECT_FALSE(phone_network_handler2_read_msg(0));
}

TEST_F(transport, the_reader_wakes_for_a_message_and_for_a_stop) {
  std::thread writer([] { deliver(7); });
  const auto msg = phone_network_handler2_read_msg(10000);
  writer.join();
  ASSERT_TRUE(msg);
  EXPECT_EQ(number_of(msg), 7);

  std::thread stopper([] { phone_network_handler2_wake(); });
  EXPECT_FALSE(phone_network_handler2_read_msg(10000));
  stopper.join();
}

TEST_F(transport, messages_left_at_the_stop_are_released) {
  for (int number = 0; number < 3; ++number) deliver(number);
  phone_network_handler2_destroy();
  // Under AddressSanitizer a message that is not released shows as a leak.
  EXPECT_FALSE(phone_network_handler2_read_msg(0));
  ASSERT_EQ(phone_network_handler2_init(), 0);
}

}  // namespace
}  // namespace zorbel
