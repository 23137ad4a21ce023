// The phone's presence through the app-server methods: a choice among the phone's options becomes
// the custom presence of its primary line, which getInfo and the list then report; bad choices are
// refused with their error and change nothing.
#include "halvoran/presence.h"

#include <gtest/gtest.h>

#include "api/phone_method.h"
#include "api/phone_method_internal_api/methods.h"
#include "tests/module/provisioning.h"

namespace zorbel {
namespace {

// alice's choices come from a status application: away, away "Lunch", away "Meeting".
constexpr char office[] =
    "[alice]\ntype = phone\nmac = 001565000001\npin = 1111\nline = alice_line\n"
    "application = lunch\n"
    "[alice_line]\ntype = line\nexten = 201\n"
    "[lunch]\ntype = application\napplication = status\nstatus = away\nsubstatus = Lunch\n"
    "substatus = Meeting\n";

class presence_methods : public provisioning::provisioning_test {
 protected:
  presence_methods() : provisioning_test("", office) {}

  std::string call(phone_method_json_handler method, const std::string& name,
                   const std::string& parameters = "{}") {
    std::string response;
    method(*known_user("alice"), json::parse(parameters), response, name);
    return response;
  }
  std::string info() { return call(handle_request_json_presence_getinfo, "p.getInfo"); }
  std::string list() { return call(handle_request_json_presence_options_getlist, "p.getList"); }
  std::string update(const std::string& parameters) {
    return call(handle_request_json_presence_update, "p.update", parameters);
  }

  // The host's presence of alice's line, as "state,subtype,message".
  static std::string stored() {
    char* subtype = nullptr;
    char* message = nullptr;
    const hlv_presence state = hlv_presence_state("CustomPresence:alice_line", &subtype, &message);
    const c_text owned_subtype(subtype), owned_message(message);
    return std::string(hlv_presence_state2str(state)) + "," + or_empty(subtype).data() + "," +
           or_empty(message).data();
  }
};

// The listed options with exactly `active` marked; 0 marks none.
std::string options_with_active(int active) {
  const char* const sub_presences[] = {"", "Lunch", "Meeting"};
  std::string text = R"({"response":{"method":"p.getList","result":{"presence_options":)"
                     R"({"presence_option":[)";
  for (int id = 1; id <= 3; ++id) {
    if (id > 1) text += ",";
    text += format(R"({"id":"%d","presence":"away","sub_presence":"%s","owner":"system",)"
                   R"("active":"%d"})",
                   id, sub_presences[id - 1], id == active ? 1 : 0);
  }
  return text + "]}}}}";
}

TEST_F(presence_methods, a_choice_is_reported_by_getinfo_and_marked_in_the_list) {
  // Nothing chosen yet: no option matches, so getInfo has nothing to report.
  const json none = json::parse(info());
  EXPECT_EQ(none["response"]["errors"]["error"]["code"].as_integer(), 10002) << info();
  EXPECT_EQ(list(), options_with_active(0));

  EXPECT_EQ(update(R"({"presence_option_id":"2","message":"back at two"})"),
            R"({"response":{"method":"p.update","result":{"success":{}}}})");
  EXPECT_EQ(info(),
            R"({"response":{"method":"p.getInfo","result":{"presence":)"
            R"({"id":"2","presence":"away","sub_presence":"Lunch","message":"back at two"}}}})");
  EXPECT_EQ(list(), options_with_active(2));

  // Without a message, and with the leading blanks and trailing text that scanf passes over.
  EXPECT_EQ(update(R"({"presence_option_id":" 3rd","message":7})"),
            R"({"response":{"method":"p.update","result":{"success":{}}}})");
  EXPECT_EQ(info(), R"({"response":{"method":"p.getInfo","result":{"presence":)"
                    R"({"id":"3","presence":"away","sub_presence":"Meeting","message":""}}}})");
  EXPECT_EQ(list(), options_with_active(3));
}

struct refused_update {
  const char* parameters;
  int code;
  const char* detail;
};

TEST_F(presence_methods, a_bad_choice_is_refused_and_changes_nothing) {
  ASSERT_NE(update(R"({"presence_option_id":"1"})").find("success"), std::string::npos);
  const std::string before = stored();
  ASSERT_EQ(before, "away,,");
  const refused_update cases[] = {
      {R"({"presence_option_id":2})", 10011, "j_option_id"},
      {R"({"message":"hello"})", 10011, "j_option_id"},
      {R"({"presence_option_id":"abc"})", 10011, "option_id_str"},
      {R"({"presence_option_id":""})", 10011, "option_id_str"},
      {R"({"presence_option_id":"4"})", 42013, "phone_presence_update"},
      {R"({"presence_option_id":"0"})", 42013, "phone_presence_update"},
  };
  for (const refused_update& each : cases) {
    const std::string answer = update(each.parameters);
    const json error = json::parse(answer)["response"]["errors"]["error"];
    EXPECT_EQ(error["code"].as_integer(), each.code) << each.parameters << " " << answer;
    EXPECT_NE(error["message"].as_string().value_or("").find(each.detail), std::string::npos)
        << each.parameters << " " << answer;
    EXPECT_EQ(stored(), before) << each.parameters;
  }
}

}  // namespace
}  // namespace zorbel
