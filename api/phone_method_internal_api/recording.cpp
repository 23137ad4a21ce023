// Starting and stopping the recording of one of a phone's current calls, in XML and in JSON. The
// call's channel is found by the account and the SIP Call-ID; the host records it with MixMonitor,
// and the phone hears of it by an INFO inside that call. Transaction pool threads.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "api/phone_method_internal_api/bridge.h"
#include "api/phone_method_internal_api/methods.h"
#include "api/phone_request_halvoran/responses.h"
#include "module/phone_utils.h"
#include "module/res_zorbel_phone.h"
#include "support/channel.h"
#include "support/config.h"
#include "support/manager.h"
#include "users/phone_users/user.h"
#include "users/phone_users/userlist.h"

namespace zorbel {
namespace {

// A channel of the account's own calls is named "TECH/account-" and eight hexadecimal digits. A
// longer name with that beginning is another account's: line 1001's channel starts as line 100's.
bool own_channel(std::string_view name, size_t prefix_length) {
  if (name.size() != prefix_length + 8) return false;
  return std::ranges::all_of(name.substr(prefix_length), [](char each) {
    return std::isxdigit(static_cast<unsigned char>(each));
  });
}

// The account's channel on `tech` whose technology's own id is the Call-ID, or none.
ref<hlv_channel> find_channel_by_callid_tech(std::string_view account, std::string_view call_id,
                                             std::string_view tech) {
  const std::string prefix = std::string(tech) + "/" + std::string(account) + "-";
  for (ref<hlv_channel>& channel : channels_named(prefix)) {
    const object_lock lock(*channel);
    if (!own_channel(hlv_channel_name(channel.get()), prefix.size())) continue;
    const hlv_channel_driver* const driver = hlv_channel_tech(channel.get());
    if (!driver || !driver->get_pvt_uniqueid) continue;
    const char* const id = driver->get_pvt_uniqueid(channel.get());
    if (id && call_id == id) return std::move(channel);
  }
  return nullptr;
}

ref<hlv_channel> find_call(std::string_view account, std::string_view call_id) {
  constexpr std::string_view stacks[] = {"SIP", "PJSIP"};
  for (std::string_view tech : stacks) {
    if (auto channel = find_channel_by_callid_tech(account, call_id, tech)) return channel;
  }
  return nullptr;
}

manager_block start_action(hlv_channel& channel, const std::string& mailbox) {
  manager_block action;
  action.add("Action", "MixMonitor")
      .add("File", std::string(hlv_channel_uniqueid(&channel)) + ".wav")
      .add("Options", "m(" + mailbox + "/Cust5)")
      .add("Channel", hlv_channel_name(&channel));
  return action;
}

manager_block stop_action(hlv_channel& channel, const std::string&) {
  manager_block action;
  action.add("Action", "StopMixMonitor").add("Channel", hlv_channel_name(&channel));
  return action;
}

// What differs between starting and stopping.
struct recording_change {
  const char* verb;  // Of the log line on a refusal.
  bool needs_mailbox;
  manager_block (*action)(hlv_channel& channel, const std::string& mailbox);
  const char* event;
};

constexpr recording_change start = {"start", true, start_action, "zorbel.startRecording.success"};
constexpr recording_change stop = {"stop", false, stop_action, "zorbel.stopRecording.success"};

// The answers in the request's own format. An XML error has no detail.
class answer {
 public:
  answer(bool xml, std::string& response, const std::string& method)
      : xml_(xml), response_(response), method_(method) {}

  bool xml() const { return xml_; }

  int error(int32_t code, std::string_view detail) const {
    if (xml_) {
      create_error_response_xml(response_, method_, code);
    } else {
      create_error_response_json(response_, method_, code, detail);
    }
    return -1;
  }

  void success() const {
    if (!xml_) return create_success_response_json(response_, method_);
    response_ = "<response method=\"" + phone_utils_xml_escape(method_) +
                "\">\r\n<result>\r\n<success />\r\n</result>\r\n</response>\r\n";
  }

 private:
  bool xml_;
  std::string& response_;
  const std::string& method_;
};

struct recording_request {
  std::optional<std::string> account;
  std::optional<std::string> call_id;
};

// JSON asks for the Call-ID before it looks at the account, XML only once the account is known to
// be the phone's and, for a start, to have a mailbox.
int change_recording(const recording_change& change, phone_user& user,
                     const recording_request& request, const answer& reply) {
  if (!request.account) return reply.error(request_parameters_not_found, "requested_account_id");
  if (!reply.xml() && !request.call_id) return reply.error(request_parameters_not_found, "call_id");
  if (!phone_user_has_line(user, *request.account)) {
    return reply.error(request_not_permitted, "requested_account_id");
  }
  std::string mailbox;
  if (change.needs_mailbox) {
    const auto found = phone_mailbox_by_line(*request.account);
    if (!found) return reply.error(request_not_permitted, "mailbox");
    mailbox = *found;
  }
  if (!request.call_id) return reply.error(request_parameters_not_found, "call_id");

  // Held until the INFO has been handed over.
  const ref<hlv_channel> channel = find_call(*request.account, *request.call_id);
  if (!channel) return reply.error(request_not_permitted, "channel");
  std::string text;
  {
    const object_lock lock(*channel);
    text = change.action(*channel, mailbox).lines();
  }

  const auto result = hmihook_action(text);
  if (!result || result->blocks.empty()) return -1;
  const std::string response = hmihook_get_header_value(result->blocks.front(), "Response:", 128);
  if (!iequals(response, "success")) {
    KVEX_LOG("Failed to %s MixMonitor. %s\n", change.verb, response.c_str());
    return reply.error(request_not_permitted, "MixMonitor");
  }
  reply.success();
  const variable_list headers = make_variable("X-Event-Type", change.event);
  return kvex_info_send(channel.get(), headers.get(), nullptr, nullptr, nullptr) == 0 ? 0 : -1;
}

recording_request from_json(const json& parameters) {
  return {parameters["requested_account_id"].as_string(), parameters["call_id"].as_string()};
}

// The text of the child element `name`; absent when there is none or it is empty.
std::optional<std::string> child_text(hlv_xml_node* children, const char* name) {
  hlv_xml_node* const element = hlv_xml_find_element(children, name, nullptr, nullptr);
  if (!element) return std::nullopt;
  const handle<char, hlv_xml_free_text> text(hlv_xml_get_text(element));
  if (!text || !*text) return std::nullopt;
  return std::string(text.get());
}

recording_request from_xml(hlv_xml_node* parameters) {
  hlv_xml_node* const children = parameters ? hlv_xml_node_get_children(parameters) : nullptr;
  if (!children) return {};
  return {child_text(children, "requested_account_id"), child_text(children, "call_id")};
}

}  // namespace

int handle_request_json_recording_start(phone_user& user, const json& parameters,
                                        std::string& response, const std::string& method) {
  return change_recording(start, user, from_json(parameters), answer(false, response, method));
}

int handle_request_xml_recording_start(phone_user& user, hlv_xml_node* parameters,
                                       std::string& response, const std::string& method) {
  return change_recording(start, user, from_xml(parameters), answer(true, response, method));
}

int handle_request_json_recording_stop(phone_user& user, const json& parameters,
                                       std::string& response, const std::string& method) {
  return change_recording(stop, user, from_json(parameters), answer(false, response, method));
}

int handle_request_xml_recording_stop(phone_user& user, hlv_xml_node* parameters,
                                      std::string& response, const std::string& method) {
  return change_recording(stop, user, from_xml(parameters), answer(true, response, method));
}

}  // namespace zorbel
