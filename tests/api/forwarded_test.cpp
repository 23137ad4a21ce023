// Requests for methods that manager clients answer: queued before anyone hears of them, answered
// once through KVEXMessageResponse in the client's format, refused when another request holds
// their id, and expired after five minutes of the host's clock.
#include <gtest/gtest.h>

#include "api/phone_hmi.h"
#include "api/phone_method.h"
#include "host/clock.h"
#include "tests/api/app_server.h"

namespace zorbel::app_server {
namespace {

constexpr char lookup[] = "office.directory.lookup";

class forwarded : public app_server_test {
 protected:
  void SetUp() override {
    app_server_test::SetUp();
    ASSERT_EQ(rig::run_action(std::string("Action: KVEXMessageRegister\nMethod: ") + lookup +
                              "\nActionID: r1\n"),
              "Response: Success\r\nActionID: r1\r\n\r\n");
  }

  // Sends the request and waits until it is queued. Its key.
  std::string queue(const std::string& id,
                    const std::string& body = alice_pin + json_request(lookup, "{\"q\":\"ann\"}")) {
    const std::string key = send(alice_, id, body);
    // Queued once its expiry is set, on the clock as it is now; the record's lock is held until
    // then.
    EXPECT_TRUE(rig::wait_until([&] {
      const ref<phone_hmi_queued_msg> record = queued_msg_find(key);
      if (!record) return false;
      const object_lock lock(*record);
      return record->sched_id != -1;
    }));
    return key;
  }

  static std::string respond(const std::string& key, const std::string& headers) {
    return rig::run_action("Action: KVEXMessageResponse\nRequestID: " + key + "\n" + headers);
  }
};

constexpr char success[] = "Response: Success\r\n\r\n";
constexpr char failure[] = "Response: Failure\r\n\r\n";

TEST_F(forwarded, waits_for_the_clients_answer_which_counts_once) {
  const std::string key = queue("f1");
  EXPECT_TRUE(everything_sent().empty()) << "nothing goes to the phone before the answer";
  halvoran::clock_advance(std::chrono::milliseconds(299000));  // Not yet expired.
  EXPECT_EQ(respond(key, "Format: json\nResponse: found\n"), success);
  EXPECT_EQ(answer("f1"), std::string(prefix) + "\r\n\r\n{\"response\":{\"method\":\"" + lookup +
                              "\",\"result\":\"found\"}}\r\n");
  EXPECT_EQ(respond(key, "Format: json\nResponse: again\n"), failure);
  EXPECT_EQ(respond("", "Format: json\nResponse: again\n"), failure);
}

struct client_case {
  const char* name;
  std::string headers;
  std::string text;  // Behind the prefix.
};

const std::string xml_head = "\r\n\r\n<response method=\"office.directory.lookup\">\r\n";

const client_case client_cases[] = {
    {"json_error", "Format: JSON\nErrorNum: 10005\nErrorMsg: gone\n",
     "\r\n\r\n" + json_error(lookup, 10005, "gone") + "\r\n"},
    {"json_error_number_that_is_no_number", "Format: JSON\nErrorNum: 12ab\nErrorMsg: gone\n",
     "\r\n\r\n" + json_error(lookup, 10002, "gone") + "\r\n"},
    {"xml_result_as_given", "Format: XML\nResponse: <entry name=\"ann\"/>\n",
     xml_head + "<result><entry name=\"ann\"/></result>\r\n</response>\r\n"},
    {"xml_error_escaped", "Format: xml\nErrorNum: 7\nErrorMsg: a\"b<c&\n",
     xml_head + "<errors>\r\n<error code=\"7\" message=\"a&quot;b&lt;c&amp;\" />\r\n</errors>\r\n"
                "</response>\r\n"},
    {"xml_error_number_as_written", "Format: XML\nErrorNum: 1<2\nErrorMsg: gone\n",
     xml_head + "<errors>\r\n<error code=\"1&lt;2\" message=\"gone\" />\r\n</errors>\r\n"
                "</response>\r\n"},
    {"xml_with_nothing", "Format: XML\n", xml_head + "</response>\r\n"},
    {"another_format", "Format: plain\nResponse: found\n", ""},
};

class client_answers : public forwarded, public testing::WithParamInterface<client_case> {};

INSTANTIATE_TEST_SUITE_P(format, client_answers, testing::ValuesIn(client_cases),
                         [](const auto& instance) { return instance.param.name; });

TEST_P(client_answers, reach_the_phone_behind_the_prefix) {
  const std::string key = queue("c1");
  EXPECT_EQ(respond(key, GetParam().headers), success);
  EXPECT_EQ(answer("c1"), prefix + GetParam().text);
}

TEST_F(forwarded, a_json_answer_without_result_or_error_leaves_the_request_waiting) {
  const std::string key = queue("w1");
  EXPECT_EQ(respond(key, "Format: JSON\nErrorNum: 10005\n"), failure);
  EXPECT_TRUE(queued_msg_find(key));
  EXPECT_EQ(respond(key, "Format: JSON\nResponse: late\n"), success);
  EXPECT_NE(answer("w1").find("\"result\":\"late\""), std::string::npos);
}

TEST_F(forwarded, the_method_of_an_xml_request_is_escaped_in_the_answer) {
  ASSERT_EQ(rig::run_action("Action: KVEXMessageRegister\nMethod: odd\"name\n"), success);
  const std::string key = queue(
      "x1", alice_pin + "<request method=\"odd&quot;name\"><parameters>p</parameters></request>");
  EXPECT_EQ(respond(key, "Format: XML\n"), success);
  EXPECT_EQ(answer("x1"),
            std::string(prefix) + "\r\n\r\n<response method=\"odd&quot;name\">\r\n</response>\r\n");
}

TEST_F(forwarded, a_built_in_method_of_the_name_still_answers_its_format) {
  ASSERT_EQ(rig::run_action("Action: KVEXMessageRegister\nMethod: test.kvex.api.echo\n"), success);
  EXPECT_EQ(call(alice_pin + json_request("test.kvex.api.echo", "[1]")),
            std::string(prefix) +
                "{\"response\":{\"method\":\"test.kvex.api.echo\",\"result\":[1]}}\r\n\r\n");
}

TEST_F(forwarded,
       a_request_whose_id_another_session_holds_is_refused_and_the_answer_goes_to_the_first) {
  const std::string key = queue("same");
  const auto other = make_session(alice_mac, "pjsip:127.0.0.1:5080");
  ASSERT_TRUE(other);
  EXPECT_EQ(send(other, "same", alice_pin + json_request(lookup, "{}")), key);
  EXPECT_EQ(answer("same"),
            std::string(prefix) +
                json_error(lookup, 10002, "Error parsing request: request could not be queued ") +
                "\r\n\r\n");
  EXPECT_EQ(respond(key, "Format: JSON\nResponse: first\n"), success);
  EXPECT_NE(answer("same").find("\"result\":\"first\""), std::string::npos);
}

TEST_F(forwarded, an_unanswered_request_expires_after_five_minutes_and_the_phone_gets_nothing) {
  const std::string key = queue("e1");
  testing::internal::CaptureStderr();
  halvoran::clock_advance(std::chrono::milliseconds(300000));
  EXPECT_TRUE(rig::wait_until([&] { return !queued_msg_find(key); }));
  EXPECT_EQ(respond(key, "Format: JSON\nResponse: late\n"), failure);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("No response to request (" + key + "), expired.\n"), std::string::npos) << log;
  EXPECT_TRUE(everything_sent().empty());
}

TEST_F(forwarded, a_module_that_stops_leaves_no_action_and_no_method_behind) {
  queue("u1");
  unload_module();
  for (const char* action : {"KVEXShowPhones", "KVEXMessageRegister", "KVEXMessageResponse",
                             "KVEXMessageSend", "KVEXShowIncidents", "KVEXRemoveIncident"}) {
    EXPECT_EQ(rig::run_action(std::string("Action: ") + action + "\n").find("Response: Success"),
              std::string::npos)
        << action;
  }
  EXPECT_FALSE(phone_method_find("test.kvex.api.echo", phone_method_kind::json));
  EXPECT_FALSE(phone_method_find(lookup, phone_method_kind::forwarded));
  ASSERT_EQ(load_module(), 0);
  capture(phone_context);
}

}  // namespace
}  // namespace zorbel::app_server
