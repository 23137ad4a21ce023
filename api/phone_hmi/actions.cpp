// The module's manager actions: those by which manager clients take part in the app-server API,
// and, in the same table, those of the message layer and of the incidents.
#include <climits>

#include "api/phone_hmi.h"
#include "api/phone_method.h"
#include "api/phone_request_halvoran/responses.h"
#include "halvoran/manager.h"
#include "module/phone_auth.h"
#include "module/phone_message/layer.h"
#include "module/phone_message/session.h"
#include "module/phone_utils.h"
#include "module/res_zorbel_phone.h"
#include "support/manager.h"
#include "users/phone_users/push.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr int action_authority = 2;
constexpr size_t max_action_id = 255;

void reply(const manager_call& call, bool success) {
  call.send(manager_block()
                .add("Response", success ? "Success" : "Failure")
                .add_unless_empty("ActionID", cut(call.header("ActionID"), max_action_id)));
}

void action_kvex_message_register(const manager_call& call) {
  const std::string_view method = call.header("Method");
  reply(call,
        !method.empty() && __phone_method_register(phone_method_kind::forwarded, method) == 0);
}

void action_kvex_message_send(const manager_call& call) {
  const char* const phone_name = call.header("PhoneName");
  const auto user = ref<phone_user>::adopt(phone_user_find(phone_name));
  if (!user) {
    KVEX_LOG("Phone '%s' could not be found.\n", phone_name);
    reply(call, false);
    return;
  }
  const std::string_view event = call.header("Method");
  // The event's body may be empty; its name may not.
  reply(call,
        !event.empty() && phone_user_send_event(user.get(), event, call.header("Message")) == 0);
}

// A client's error number; one that is not a decimal number of the table's width is a parse error.
int32_t error_code(std::string_view text) {
  const std::optional<int64_t> number = whole_number(text);
  if (!number || *number < INT32_MIN || *number > INT32_MAX) return request_parse_error;
  return static_cast<int32_t>(*number);
}

struct client_answer {
  std::string result;  // The client's Response.
  std::string error_number;
  std::string error_message;
  bool has_error() const { return !error_number.empty() && !error_message.empty(); }
};

// The text behind the HTTP prefix; none when the client gave neither a result nor an error.
std::optional<std::string> json_answer(const std::string& method, const client_answer& given) {
  json document;
  if (!given.result.empty()) {
    document = json::object({{"method", method}, {"result", given.result}});
  } else if (given.has_error()) {
    document = json::object(
        {{"method", method},
         {"errors",
          json::object({{"error", json::object({
                                      {"code", json::integer(error_code(given.error_number))},
                                      {"message", given.error_message},
                                  })}})}});
  } else {
    return std::nullopt;
  }
  return "\r\n\r\n" + json::object({{"response", document}}).dump() + "\r\n";
}

// The client's result is XML of its own and goes in as it is; what goes into attributes is escaped.
std::string xml_answer(const std::string& method, const client_answer& given) {
  std::string text = "\r\n\r\n<response method=\"" + phone_utils_xml_escape(method) + "\">\r\n";
  if (!given.result.empty()) {
    text += "<result>" + given.result + "</result>\r\n";
  } else if (given.has_error()) {
    text +=
        format("<errors>\r\n<error code=\"%d\" message=\"%s\" />\r\n</errors>\r\n",
               error_code(given.error_number), phone_utils_xml_escape(given.error_message).c_str());
  }
  return text + "</response>\r\n";
}

// Sends the answer of `record`, which is the caller's to remove. False when there was none left
// to send, the client's answer was unusable, or the send failed.
bool send_answer(phone_hmi_queued_msg& record, std::string_view format, const client_answer& given,
                 bool& keep_queued) {
  const object_lock lock(record);
  if (!record.response) return false;
  std::string text;
  if (iequals(format, "JSON")) {
    const std::optional<std::string> answer = json_answer(record.method, given);
    if (!answer) {
      keep_queued = true;  // The client may answer again.
      return false;
    }
    text = *answer;
  } else if (iequals(format, "XML")) {
    text = xml_answer(record.method, given);
  }
  const std::unique_ptr<phone_msg_outgoing> outgoing = std::move(record.response);
  outgoing->body += text;
  const ref<phone_msg_session> session = phone_msg_session_find(record.session_id);
  const bool sent = session && phone_msg_outgoing_send(*outgoing, session.get()) == 0;
  phone_hmi_sched_cancel(record);
  return sent;
}

void action_kvex_message_response(const manager_call& call) {
  const std::string_view request_id = call.header("RequestID");
  const ref<phone_hmi_queued_msg> record =
      request_id.empty() ? nullptr : queued_msg_find(request_id);
  if (!record) {
    reply(call, false);
    return;
  }
  const client_answer given{call.header("Response"), call.header("ErrorNum"),
                            call.header("ErrorMsg")};
  bool keep_queued = false;
  const bool sent = send_answer(*record, call.header("Format"), given, keep_queued);
  if (!keep_queued) phone_hmi_queued_msg_unlink(*record);
  reply(call, sent);
}

constexpr std::pair<const char*, hlvman_action_fn*> actions[] = {
    {"KVEXShowPhones", manager_action<action_kvex_show_phones>},
    {"KVEXMessageRegister", manager_action<action_kvex_message_register>},
    {"KVEXMessageResponse", manager_action<action_kvex_message_response>},
    {"KVEXMessageSend", manager_action<action_kvex_message_send>},
    {"KVEXShowIncidents", manager_action<action_kvex_show_incidents>},
    {"KVEXRemoveIncident", manager_action<action_kvex_remove_incident>},
};

}  // namespace

void phone_hmi_register_actions(hlv_module* module) {
  for (const auto& [name, handler] : actions) {
    hlv_manager_register2(name, action_authority, handler, module);
  }
}

void phone_hmi_unregister_actions() {
  for (const auto& [name, handler] : actions) hlv_manager_unregister(name);
}

}  // namespace zorbel
