// App-server requests answered by the module itself: who may ask, how a request is recognised,
// and the error documents of what cannot be answered.
#include <gtest/gtest.h>

#include "api/phone_method.h"
#include "tests/api/app_server.h"

namespace zorbel::app_server {
namespace {

const std::string echo = json_request("test.kvex.api.echo", "{\"a\":\"b\"}");
const std::string echoed =
    "{\"response\":{\"method\":\"test.kvex.api.echo\",\"result\":{\"a\":\"b\"}}}";

int silent_json(phone_user&, const json&, std::string&, const std::string&) { return 0; }
int silent_xml(phone_user&, hlv_xml_node*, std::string&, const std::string&) { return 0; }

struct request_case {
  const char* name;
  std::string body;
  std::string document;  // Behind the prefix; the answer ends with a blank line behind it.
};

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const request_case cases[] = {
    {"by_the_phones_pin", alice_pin + echo, echoed},
    {"by_a_line_and_its_secret_behind_the_request",
     echo + "\r\nX-Zorbel-AppServer-Digest-Auth=alice_line:alice-secret", echoed},
    {"with_blanks_around_the_user_and_the_secret",
     "X-Zorbel-AppServer-Digest-Auth= alice : 1111 \r\n" + echo, echoed},
    {"wrong_secret", "X-Zorbel-AppServer-Digest-Auth=alice:s3cr3t\r\n" + echo,
     json_error("NA", 99999,
                "Authentication failed for this request: authentication failed for alice ")},
    {"unknown_user", "X-Zorbel-AppServer-Digest-Auth=nobody:1111\r\n" + echo,
     json_error("NA", 99999,
                "Authentication failed for this request: authentication failed for nobody ")},
    {"no_credentials", echo,
     json_error("NA", 10002, "Error parsing request: missing authentication credentials ")},
    {"a_blank_after_the_brace", alice_pin + "{ \"request\":{}}",
     json_error("NA", 10002, "Error parsing request: empty json body ")},
    {"malformed_json", alice_pin + "{\"request\":{\"method\":",
     json_error("NA", 10002, "Error parsing request: json body ")},
    {"json_that_is_not_utf8", alice_pin + "{\"request\":{\"method\":\"\xff\"}}",
     json_error("NA", 10002, "Error parsing request: json body ")},
    {"json_nested_too_deeply",
     alice_pin + "{\"request\":{\"method\":\"x\",\"parameters\":" + nested(5000) + "}}",
     json_error("NA", 10002, "Error parsing request: json body ")},
    {"request_that_is_not_an_object", alice_pin + "{\"request\":1}",
     json_error("NA", 10002, "Error parsing request: no request in body ")},
    {"method_that_is_not_a_text", alice_pin + "{\"request\":{\"method\":1}}",
     json_error("NA", 10002, "Error parsing request: no method in body ")},
    {"no_parameters", alice_pin + "{\"request\":{\"method\":\"test.kvex.api.echo\"}}",
     json_error("test.kvex.api.echo", 10001,
                "Your request was empty: request contains no parameters ")},
    {"unknown_method", alice_pin + json_request("no.such", "{}"),
     json_error("no.such", 10005, "Method not found: no.such ")},
    {"handler_that_writes_nothing", alice_pin + json_request("test.silent", "{}"),
     json_error("test.silent", 10002, "Error parsing request: empty response body ")},
    {"xml_without_children", alice_pin + "<request method=\"test.kvex.api.echo\"/>",
     xml_error("test.kvex.api.echo", 10001, "Your request was empty")},
    {"xml_without_parameters", alice_pin + "<request method=\"x\"><other/></request>",
     xml_error("x", 10011, "Parameters not found")},
    {"xml_without_method", alice_pin + "<request method=\"\"><parameters/></request>",
     xml_error("NA", 10003, "Missing method name")},
    {"malformed_xml", alice_pin + "<request method=\"x\"><parameters>",
     xml_error("NA", 10002, "Error parsing request")},
    {"xml_method_is_escaped",
     alice_pin + "<request method=\"a&quot;b&lt;&amp;\"><parameters/></request>",
     xml_error("a&quot;b&lt;&amp;", 10005, "Method not found")},
    {"xml_handler_that_writes_nothing",
     alice_pin + "<request method=\"test.silent\"><parameters/></request>",
     xml_error("test.silent", 10002, "Error parsing request")},
    // The XML marker wins: the echo has no XML handler.
    {"both_markers_make_xml",
     alice_pin + echo + "\r\n<request method=\"test.kvex.api.echo\"><parameters/></request>",
     xml_error("test.kvex.api.echo", 10005, "Method not found")},
};

class requests : public app_server_test, public testing::WithParamInterface<request_case> {
 protected:
  void SetUp() override {
    app_server_test::SetUp();
    ASSERT_EQ(__phone_method_register(phone_method_kind::json, silent_json, "test.silent"), 0);
    ASSERT_EQ(__phone_method_register(phone_method_kind::xml, silent_xml, "test.silent"), 0);
  }
};

INSTANTIATE_TEST_SUITE_P(body, requests, testing::ValuesIn(cases),
                         [](const auto& instance) { return instance.param.name; });

TEST_P(requests, are_answered_behind_the_prefix) {
  EXPECT_EQ(call(GetParam().body), prefix + GetParam().document + "\r\n\r\n");
}

TEST_F(app_server_test, a_failed_login_logs_the_user_and_never_the_secret) {
  testing::internal::CaptureStderr();
  call("X-Zorbel-AppServer-Digest-Auth=alice:s3cr3t\r\n" + echo);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Authentication failed for user credentials: alice\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

TEST_F(app_server_test, a_credential_without_a_secret_opens_a_phone_whose_pin_is_empty) {
  EXPECT_EQ(call("X-Zorbel-AppServer-Digest-Auth=carol\r\n" + echo), prefix + echoed + "\r\n\r\n");
}

}  // namespace
}  // namespace zorbel::app_server
