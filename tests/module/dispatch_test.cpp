// Which complete requests reach a handler on the pool, and with what answer prepared.
#include "module/phone_request/dispatch.h"

#include <gtest/gtest.h>

#include "tests/module/message_path.h"

namespace zorbel {
namespace {

using namespace path;

// Adds the request handlers, a thread pool and one session to the layer below. Requests are handed
// straight to handle_incoming() as finished transactions.
class dispatch : public layer_test {
 protected:
  void SetUp() override {
    layer_test::SetUp();
    phone_request_load();
    ASSERT_EQ(phone_request_threadpools_create(1, 2), 0);
    session_ = make_session();
    ASSERT_TRUE(session_);
  }
  // The pool goes first, so that it is stopped before the base class takes down the rest. One test
  // has already shut it down by then, so a second shutdown has to be harmless.
  void TearDown() override {
    phone_request_threadpools_shutdown();
    layer_test::TearDown();
  }

  // A filled response_type turns the transaction into a phone's response instead of a request. The
  // id d1 is there to be found again in the answer.
  ref<phone_msg_transaction> transaction(const char* request_type, bool with_session,
                                         const char* response_type = "") const {
    auto made = support::make_object<phone_msg_transaction>();
    made->request_type = request_type;
    made->response_type = response_type;
    made->response_uri = phone_uri;
    made->response_fullcontact = phone_contact;
    made->id = "d1";
    if (with_session) made->session = session_;
    return made;
  }

  ref<phone_msg_session> session_;
};

// Each refusal returns -1, and the outbox is checked once after the loop, so a message sent for
// any of the cases would show.
TEST_F(dispatch, requests_that_no_handler_takes_are_dropped_unanswered) {
  const struct {
    const char* label;
    ref<phone_msg_transaction> dropped;
  } cases[] = {
      {"a phone's response", transaction("ConfigRequest", true, "ConfigResponse")},
      {"no type", transaction("", true)},
      {"Preconfig", transaction("Preconfig", false)},
      {"unknown", transaction("Frobnicate", true)},
      {"a session type without session", transaction("FileRequest", false)},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.label);
    EXPECT_EQ(handle_incoming(each.dropped), -1);
  }
  EXPECT_TRUE(everything_sent().empty());
}

// The lower-case "pingrequest" is matched regardless of case, and the answer carries the proper
// spelling PingResponse.
TEST_F(dispatch, a_request_goes_to_its_handler_with_its_answer_prepared) {
  const auto ping = transaction("pingrequest", true);
  ASSERT_EQ(handle_incoming(ping), 0);
  // The handler runs on a pool thread, so the test has to wait for the message instead of reading
  // the outbox at once.
  const auto sent = outbox::wait_for(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(var(sent[0], header::response_type), "PingResponse");
  EXPECT_EQ(var(sent[0], header::id), "d1");
  EXPECT_EQ(var(sent[0], header::response_fullcontact), phone_contact);
  EXPECT_EQ(phone_decrypt(sent), "empty body");
  ASSERT_TRUE(ping->outgoing);
  EXPECT_EQ(ping->outgoing->response_type, "PingResponse");

  // Echo needs no session and builds its own answer.
  const auto echo = transaction("Echo", false);
  ASSERT_EQ(handle_incoming(echo), 0);
  // The ping's answer is still counted, so the wait is for two messages and the last one is
  // Echo's.
  EXPECT_EQ(var(outbox::wait_for(2).back(), header::response_type), "EchoResponse");
  EXPECT_FALSE(echo->outgoing);
}

TEST_F(dispatch, without_a_pool_nothing_runs) {
  phone_request_threadpools_shutdown();
  EXPECT_EQ(handle_incoming(transaction("PingRequest", true)), -1);
  EXPECT_TRUE(everything_sent().empty());
}

}  // namespace
}  // namespace zorbel
