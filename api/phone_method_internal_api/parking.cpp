// The host's parking lots and the calls parked in them, as the phone may see them: every lot is
// listed, and a phone with parking applications sees only the calls of the lots they name.
#include "api/phone_method_internal_api/bridge.h"
#include "api/phone_method_internal_api/method_steps.h"
#include "api/phone_method_internal_api/methods.h"
#include "api/phone_request_halvoran/responses.h"
#include "support/guarded.h"
#include "users/phone_users/application.h"

namespace zorbel {
namespace {

// A JSON member and the header of a manager block that fills it.
struct member_header {
  const char* member;
  const char* header;
};

constexpr member_header lot_fields[] = {
    {"parking_lot_stop", "StopSpace:"},
    {"timeout", "Timeout:"},
    {"parking_lot_start", "StartSpace:"},
};

constexpr member_header call_fields[] = {
    {"from_caller_id_name", "ParkeeCallerIDName:"},
    {"from_caller_id_number", "ParkeeCallerIDNum:"},
    {"duration", "ParkingDuration:"},
    {"lotnum", "ParkingSpace:"},
    {"current_call_id", "ParkeeChannel:"},
};

// A missing header fails the whole answer, naming the member that it would have filled.
struct missing {
  const char* detail;
};

template <size_t Count>
void fill(json& object, const member_header (&fields)[Count], std::string_view block) {
  for (const member_header& field : fields) {
    if (hmihook_append_header_value(object, field.member, block, field.header) != 0) {
      throw missing{field.member};
    }
  }
}

std::vector<std::string_view> blocks_of(const std::optional<hmihook_reply>& reply) {
  if (!reply) return {};
  return {reply->blocks.begin(), reply->blocks.end()};
}

json lot_entry(phone_user& user, std::string_view lot_block,
               const std::optional<hmihook_reply>& parked) {
  const std::string name = hmihook_get_header(lot_block, "Name:");
  json calls = json::array();
  json lot = json::object(
      {{"account_id", name}, {"parked_calls", json::object({{"parked_call", calls}})}});
  fill(lot, lot_fields, lot_block);
  if (user_can_read_parkinglot(user, name) == 0) return lot;
  for (const std::string_view call_block : blocks_of(parked)) {
    if (!iequals(hmihook_get_header(call_block, "Parkinglot:"), name)) continue;
    json call = json::object();
    fill(call, call_fields, call_block);
    calls.append(call);
  }
  return lot;
}

}  // namespace

int user_can_read_parkinglot(phone_user& user, std::string_view lot) {
  const object_lock lock(user);
  const std::vector<ref<phone_application>> applications =
      phone_application_list_get_type(user, application_parking);
  for (const ref<phone_application>& application : applications) {
    const object_lock application_lock(*application);
    const auto* const parking = application->settings_as<phone_application_parking>();
    if (!parking) continue;
    for (const std::string& listed : parking->parkinglots) {
      if (listed != lot) continue;
      KVEX_DEBUG(3, "This parkinglot is registered to the user via %s\n",
                 application->name.c_str());
      return 1;
    }
  }
  return applications.empty() ? 1 : 0;
}

int handle_request_json_parkinglots_getlist(phone_user& user, const json&, std::string& response,
                                            const std::string& method) {
  const std::optional<hmihook_reply> parked = hmihook_action("Action: ParkedCalls\n");
  const std::optional<hmihook_reply> lots = hmihook_action("Action: Parkinglots\n");
  const char* detail = "pack parking_lots";
  const bool answered = guarded_or(false, [&] {
    json list = json::array();
    const json result = json::object({{"parking_lots", json::object({{"parking_lot", list}})}});
    try {
      for (const std::string_view block : blocks_of(lots)) {
        if (!iequals(hmihook_get_header(block, "Event:"), "Parkinglot")) continue;
        detail = "lot entry";
        list.append(lot_entry(user, block, parked));
      }
    } catch (const missing& absent) {
      detail = absent.detail;
      return false;
    }
    create_result_response_json(response, method, result);
    return true;
  });
  if (answered) return 0;
  return answer_error(response, method, request_parse_error, detail);
}

}  // namespace zorbel
