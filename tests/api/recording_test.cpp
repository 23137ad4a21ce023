// The recording methods on a loaded module, with real calls from SIPp on both stacks: which call
// a request may reach, the action that the host is asked to run, and the INFOs that tell the
// phone inside its call. The host's MixMonitor and StopMixMonitor are replaced by a recorder of
// the actions that they get, which answers as the test says.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <string>

#include "api/phone_method_internal_api/methods.h"
#include "api/phone_request_halvoran/responses.h"
#include "halvoran/res_pjsip.h"
#include "halvoran/xml.h"
#include "module/lifecycle.h"
#include "module/res_zorbel_phone.h"
#include "support/chain.h"
#include "support/json.h"
#include "support/manager.h"
#include "tests/rig/channels.h"
#include "tests/rig/rig.h"
#include "tests/rig/sipp.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// Long enough that the start action is longer than 127 characters.
constexpr char desk[] = "reception_desk_at_the_front_entrance_of_the_main_building";

// alice has the desk on SIP, 200 on PJSIP, 100 and a line without a mailbox; bob has 100-2.
const std::string phones = std::string("[general]\n") + "[alice]\ntype = phone\nline = " + desk +
                           "\nline = 200\nline = 100\nline = nobox\n"
                           "[bob]\ntype = phone\nline = 100-2\n[" +
                           desk +
                           "]\ntype = line\nmailbox = 300@default\n"
                           "[200]\ntype = line\nmailbox = 200@default\n"
                           "[100]\ntype = line\nmailbox = 100@default\n"
                           "[nobox]\ntype = line\n"
                           "[100-2]\ntype = line\nmailbox = 100-2@default\n";

const std::string sip_conf =
    std::string("[") + desk + "]\nsecret = desk-secret\n[100-2]\nsecret = bob-secret\n";

constexpr char pjsip_conf[] =
    "[200]\ntype = endpoint\nauth = 200-auth\naors = 200\n"
    "[200-auth]\ntype = auth\nusername = 200\npassword = pjsip-secret\n"
    "[200]\ntype = aor\n";

// What the host's recording actions were last asked, and whether they refuse.
struct recorder {
  static inline std::mutex lock;
  static inline std::map<std::string, std::string> last;
  static inline bool refuse = false;

  static void action(const support::manager_call& call) {
    const std::scoped_lock held(lock);
    last.clear();
    for (const char* name : {"Action", "File", "Options", "Channel"})
      last[name] = call.header(name);
    if (refuse) return call.send_error("No such channel");
    call.send_ack("Done");
  }
  static std::map<std::string, std::string> seen() {
    const std::scoped_lock held(lock);
    return last;
  }
};

// What the companion does for PJSIP calls, so that the module has an INFO sender for both stacks.
struct info_task {
  hlv_sip_session* session;
  const hlv_variable* headers;
};

int send_pjsip_info(void* data) {
  const auto& task = *static_cast<const info_task*>(data);
  pjsip_tx_data* request = nullptr;
  if (hlv_sip_create_request("INFO", task.session->dialog, task.session->endpoint, &request) != 0) {
    return -1;
  }
  for (const hlv_variable& header : support::chain<hlv_variable>(task.headers)) {
    hlv_sip_add_header(request, header.name, header.value);
  }
  hlv_sip_session_send_request(task.session, request);
  return 0;
}

int pjsip_info(hlv_channel* channel, hlv_variable* headers, const char*, const char*, void*) {
  auto* const pvt = static_cast<hlv_sip_channel_pvt*>(hlv_channel_tech_pvt(channel));
  info_task task{pvt->session, headers};
  return hlv_sip_push_task_synchronous(pvt->session->serializer, send_pjsip_info, &task);
}

kvex_info_handler pjsip_info_handler = {.tech = "PJSIP", .send = pjsip_info, .next = nullptr};

// The code and message of an error with that detail.
std::string error_with(int32_t code, const std::string& detail) {
  return std::to_string(code) + " " + phone_request_error_text(code) + ": " + detail + " ";
}

constexpr char start_method[] = "vimbrel.users.currentCalls.startRecording";

class recording : public testing::Test {
 protected:
  recording()
      : pjsip_port_(rig::free_port()),
        sip_port_(rig::free_port()),
        host_(
            {{"sip.conf", sip_conf}, {"pjsip.conf", pjsip_conf}, {"res_zorbel_phone.conf", phones}},
            rig::listening_on(pjsip_port_, sip_port_)) {}

  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    for (const char* action : {"MixMonitor", "StopMixMonitor"}) {
      hlv_manager_unregister(action);
      ASSERT_EQ(
          hlv_manager_register2(action, 0, support::manager_action<recorder::action>, nullptr), 0);
    }
    recorder::refuse = false;
    recorder::last.clear();
    ASSERT_EQ(load_module(), 0);
    ASSERT_EQ(kvex_register_info_handler(&pjsip_info_handler), 0);
  }
  void TearDown() override {
    kvex_unregister_info_handler(&pjsip_info_handler);
    unload_module();
    for (const char* action : {"MixMonitor", "StopMixMonitor"}) hlv_manager_unregister(action);
  }

  // Places a call from `peer` that runs `scenario`, and waits for its channel.
  std::future<rig::finished> place(const std::string& scenario, const std::string& peer,
                                   const std::string& secret, bool pjsip,
                                   ref<hlv_channel>& channel) {
    auto placed = std::async(std::launch::async, [=, this] {
      return rig::run_sipp({.scenario = scenario,
                            .host_address = rig::listen_at(pjsip ? pjsip_port_ : sip_port_),
                            .user = peer,
                            .password = secret});
    });
    const std::string prefix = std::string(pjsip ? "PJSIP/" : "SIP/") + peer + "-";
    rig::wait_until([&] { return bool(channel = rig::channel_named(prefix)); });
    EXPECT_TRUE(channel) << prefix;
    return placed;
  }

  static std::string call_id_of(const ref<hlv_channel>& channel) {
    const object_lock lock(*channel);
    return hlv_channel_tech(channel.get())->get_pvt_uniqueid(channel.get());
  }

  // The JSON answer of alice's or bob's request.
  static json ask_json(phone_method_json_handler handler, const char* phone, const json& given) {
    std::string response;
    handler(*phone_users_container().find(phone), given, response, start_method);
    return response.empty() ? json() : json::parse(response)["response"];
  }
  static json parameters(const std::string& account, const std::string& call_id) {
    return json::object({{"requested_account_id", account}, {"call_id", call_id}});
  }
  // The whole XML answer; `body` is what goes inside the parameters element.
  static std::string ask_xml(phone_method_xml_handler handler, const char* phone,
                             const std::string& body, const std::string& method = start_method) {
    const std::string text = "<parameters>" + body + "</parameters>";
    const handle<hlv_xml_doc, hlv_xml_close> document(
        hlv_xml_read_memory(text.data(), text.size()));
    std::string response;
    handler(*phone_users_container().find(phone), hlv_xml_get_root(document.get()), response,
            method);
    return response;
  }
  static std::string xml_parameters(const std::string& account, const std::string& call_id) {
    return "<requested_account_id>" + account + "</requested_account_id><call_id>" + call_id +
           "</call_id>";
  }

  static std::string error_of(const json& answer) {
    const json error = answer["errors"]["error"];
    return std::to_string(error["code"].as_integer().value_or(0)) + " " +
           error["message"].as_string().value_or("");
  }

  int pjsip_port_;
  int sip_port_;
  rig::host host_;
};

constexpr char success_xml[] = "<result>\r\n<success />\r\n</result>\r\n</response>\r\n";

TEST_F(recording, a_sip_call_is_recorded_and_its_phone_told_inside_the_call) {
  ref<hlv_channel> channel;
  auto placed = place("../../api/sipp/recorded_call.xml", desk, "desk-secret", false, channel);
  ASSERT_TRUE(channel);
  const std::string name = hlv_channel_name(channel.get());

  const json started =
      ask_json(handle_request_json_recording_start, "alice", parameters(desk, call_id_of(channel)));
  EXPECT_EQ(started.dump(),
            std::string(R"({"method":")") + start_method + R"(","result":{"success":{}}})");
  // The whole channel name, although the action is longer than 127 characters.
  EXPECT_EQ(recorder::seen(),
            (std::map<std::string, std::string>{
                {"Action", "MixMonitor"},
                {"File", std::string(hlv_channel_uniqueid(channel.get())) + ".wav"},
                {"Options", "m(300@default/Cust5)"},
                {"Channel", name}}));

  // The method name is an attribute value.
  const std::string stopped = ask_xml(handle_request_xml_recording_stop, "alice",
                                      xml_parameters(desk, call_id_of(channel)), "stop&\"<x>");
  EXPECT_EQ(stopped,
            std::string("<response method=\"stop&amp;&quot;&lt;x&gt;\">\r\n") + success_xml);
  EXPECT_EQ(recorder::seen().at("Action"), "StopMixMonitor");
  EXPECT_EQ(recorder::seen().at("Channel"), name);

  const rig::finished ended = placed.get();
  EXPECT_EQ(ended.status, 0) << ended.err;
}

TEST_F(recording, a_pjsip_call_is_found_once_the_sip_stack_has_none) {
  ref<hlv_channel> channel;
  auto placed = place("../../api/sipp/recorded_call.xml", "200", "pjsip-secret", true, channel);
  ASSERT_TRUE(channel);
  const std::string call_id = call_id_of(channel);

  EXPECT_EQ(ask_xml(handle_request_xml_recording_start, "alice", xml_parameters("200", call_id)),
            std::string("<response method=\"") + start_method + "\">\r\n" + success_xml);
  EXPECT_EQ(recorder::seen().at("Channel"), hlv_channel_name(channel.get()));
  EXPECT_EQ(recorder::seen().at("Options"), "m(200@default/Cust5)");
  EXPECT_EQ(
      ask_json(handle_request_json_recording_stop, "alice", parameters("200", call_id))["result"]
          .dump(),
      R"({"success":{}})");

  const rig::finished ended = placed.get();
  EXPECT_EQ(ended.status, 0) << ended.err;
}

TEST_F(recording, a_request_reaches_only_a_call_of_the_phones_own_account) {
  // Line 100-2's channel name begins as line 100's would.
  ref<hlv_channel> channel;
  auto placed = place("call.xml", "100-2", "bob-secret", false, channel);
  ASSERT_TRUE(channel);
  const std::string call_id = call_id_of(channel);

  EXPECT_EQ(
      error_of(ask_json(handle_request_json_recording_start, "alice", parameters("100", call_id))),
      error_with(27168, "channel"));
  EXPECT_EQ(error_of(ask_json(handle_request_json_recording_start, "alice",
                              parameters("100-2", call_id))),
            error_with(27168, "requested_account_id"));
  EXPECT_EQ(error_of(ask_json(handle_request_json_recording_start, "bob",
                              parameters("100-2", call_id + "x"))),
            error_with(27168, "channel"));
  EXPECT_TRUE(recorder::seen().empty());

  // The host refuses: the phone hears of it, and nothing reaches the call.
  recorder::refuse = true;
  EXPECT_EQ(
      error_of(ask_json(handle_request_json_recording_start, "bob", parameters("100-2", call_id))),
      error_with(27168, "MixMonitor"));
  EXPECT_EQ(recorder::seen().at("Channel"), hlv_channel_name(channel.get()));
  EXPECT_NE(ask_xml(handle_request_xml_recording_stop, "bob", xml_parameters("100-2", call_id))
                .find("27168"),
            std::string::npos);

  // The call still waits for its first INFO.
  ASSERT_EQ(hlv_sipinfo_send(channel.get(), nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(placed.get().status, 0);
}

TEST_F(recording, missing_parameters_and_other_accounts_are_refused_in_each_format) {
  const struct {
    phone_method_json_handler handler;
    json given;
    std::string error;
  } json_cases[] = {
      {handle_request_json_recording_start, json::object({{"call_id", "c"}}),
       error_with(10011, "requested_account_id")},
      // The Call-ID is asked for before the account's mailbox.
      {handle_request_json_recording_start, json::object({{"requested_account_id", "nobox"}}),
       error_with(10011, "call_id")},
      {handle_request_json_recording_start, parameters("nobox", "c"), error_with(27168, "mailbox")},
      {handle_request_json_recording_stop, parameters("nobox", "c"), error_with(27168, "channel")},
      {handle_request_json_recording_stop,
       json::object({{"requested_account_id", "100"}, {"call_id", json::integer(1)}}),
       error_with(10011, "call_id")},
  };
  for (const auto& each : json_cases) {
    EXPECT_EQ(error_of(ask_json(each.handler, "alice", each.given)), each.error)
        << each.given.dump();
  }

  // An XML error carries its code; the mailbox is asked for before the Call-ID.
  const struct {
    phone_method_xml_handler handler;
    std::string body;
    int code;
  } xml_cases[] = {
      {handle_request_xml_recording_start, "", 10011},
      {handle_request_xml_recording_start, "<call_id>c</call_id>", 10011},
      {handle_request_xml_recording_start, "<requested_account_id>nobox</requested_account_id>",
       27168},
      {handle_request_xml_recording_start, "<requested_account_id>100</requested_account_id>",
       10011},
      {handle_request_xml_recording_stop, "<requested_account_id>100-2</requested_account_id>",
       27168},
      {handle_request_xml_recording_stop, xml_parameters("100", "c"), 27168},
  };
  for (const auto& each : xml_cases) {
    const std::string answer = ask_xml(each.handler, "alice", each.body);
    EXPECT_NE(answer.find(std::to_string(each.code)), std::string::npos) << each.body << answer;
    EXPECT_EQ(answer.find("success"), std::string::npos) << answer;
  }
  EXPECT_TRUE(recorder::seen().empty());
}

}  // namespace
}  // namespace zorbel
