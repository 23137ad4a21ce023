// The phone's own presence, chosen among its presence options: what it is now, a new choice, and
// the list of choices with the current one marked.
#include "halvoran/presence.h"

#include <cstdio>

#include "api/phone_method_internal_api/method_steps.h"
#include "api/phone_method_internal_api/methods.h"
#include "api/phone_request_halvoran/responses.h"
#include "users/phone_users/presence.h"

namespace zorbel {
namespace {

const char* state_text(int state) {
  return hlv_presence_state2str(static_cast<hlv_presence>(state));
}

// The fields that both the current presence and each listed option show.
json option_fields(const phone_presence_option& option) {
  return json::object({{"id", std::to_string(option.id)},
                       {"presence", state_text(option.state)},
                       {"sub_presence", option.sub_presence.value_or("")}});
}

// A pass leaves the phone with the system's options; its status applications replace them here,
// as they do before a configuration document is built.
current_presence current_of(phone_user& user) {
  phone_presence_user_application_sync(user);
  return phone_presence_get_current(user);
}

}  // namespace

int handle_request_json_presence_getinfo(phone_user& user, const json&, std::string& response,
                                         const std::string& method) {
  const current_presence current = current_of(user);
  if (!current.option) {
    return answer_error(response, method, request_parse_error, "presence_option");
  }
  json result;
  if (!built([&] {
        json presence = option_fields(*current.option);
        presence.set("message", current.message);
        result = json::object({{"presence", presence}});
      })) {
    return answer_error(response, method, request_parse_error, "pack presence");
  }
  create_result_response_json(response, method, result);
  return 0;
}

int handle_request_json_presence_update(phone_user& user, const json& parameters,
                                        std::string& response, const std::string& method) {
  const std::optional<std::string> id_text = parameters["presence_option_id"].as_string();
  if (!id_text) return answer_error(response, method, request_parameters_not_found, "j_option_id");
  // As a phone's firmware has always sent it: a decimal text, read as scanf reads it.
  unsigned id = 0;
  if (std::sscanf(id_text->c_str(), "%30u", &id) != 1) {
    return answer_error(response, method, request_parameters_not_found, "option_id_str");
  }
  const std::optional<std::string> message = parameters["message"].as_string();
  phone_presence_user_application_sync(user);
  if (phone_presence_update(user, static_cast<int>(id), message ? message->c_str() : nullptr) !=
      0) {
    return answer_error(response, method, request_presence_owner_mismatch, "phone_presence_update");
  }
  create_success_response_json(response, method);
  return 0;
}

int handle_request_json_presence_options_getlist(phone_user& user, const json&,
                                                 std::string& response, const std::string& method) {
  const std::optional<phone_presence_option> current = current_of(user).option;
  json list;
  json result;
  if (!built([&] {
        list = json::array();
        result = json::object({{"presence_options", json::object({{"presence_option", list}})}});
      })) {
    return answer_error(response, method, request_parse_error, "pack presence option");
  }
  const std::vector<phone_presence_option> options = phone_presence_options(user);
  if (!built([&] {
        for (const phone_presence_option& option : options) {
          json entry = option_fields(option);
          entry.set("owner", phone_presence_owner_text(option.owner));
          entry.set("active", current && current->id == option.id ? "1" : "0");
          list.append(entry);
        }
      })) {
    return answer_error(response, method, request_parse_error, "pack options array");
  }
  create_result_response_json(response, method, result);
  return 0;
}

}  // namespace zorbel
