// The notice "zorbel.parkingLot.parked" to a phone that has parked a call, and the topic and router
// through which the host's parking messages reach it.
#include "api/phone_method_internal_api/parked_calls.h"

#include "api/phone_method_internal_api/methods.h"
#include "halvoran/message.h"
#include "halvoran/pbx.h"
#include "halvoran/stasis.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"
#include "support/handle.h"

namespace zorbel {
namespace {

// The text message that carries the notice; who it is for and how is up to the caller.
constexpr char parked_event[] = "zorbel.parkingLot.parked";

// The destination of the notice for the party that parked: "sip:peer" for a SIP peer whose
// registration says it is one of our phones, "pjsip:endpoint" for an endpoint that the companion
// knows as one. Empty when nobody is to be told.
std::string notice_target(std::string_view parker) {
  if (parker.starts_with("SIP/")) {
    const std::string peer(parker.substr(4));
    char user_agent[256] = "";
    const std::string function = "SIPPEER(" + peer + ",useragent)";
    if (hlv_func_read(nullptr, function.c_str(), user_agent, sizeof user_agent) != 0 ||
        !icontains(user_agent, "Zorbel") || !phone_user_get_show_call_parking(peer)) {
      return "";
    }
    return "sip:" + peer;
  }
  if (parker.starts_with("PJSIP/")) {
    const std::string endpoint(parker.substr(6));
    if (!kvex_pjsip_endpoint_is_zphone(endpoint.c_str()) ||
        !phone_user_get_show_call_parking(endpoint)) {
      return "";
    }
    return "pjsip:" + endpoint;
  }
  return "";
}

void on_parked_call(void*, stasis_message_router*, const stasis_message* message) {
  const auto* const parked =
      static_cast<const hlv_parked_call_payload*>(stasis_message_data(message));
  if (parked) guarded([&] { handle_parked_call_message(*parked); });
}

// What load makes, in the order that cleanup undoes it.
struct parked_call_route {
  ref<stasis_topic> topic;
  handle<stasis_message_router, stasis_message_router_unsubscribe_and_join> router;
  handle<stasis_forward, stasis_forward_cancel> forward;
};

parked_call_route route;

}  // namespace

void handle_parked_call_message(const hlv_parked_call_payload& parked) {
  if (parked.event_type != HLV_PARKED_CALL || !parked.parker_dial_string) return;
  const std::string target = notice_target(parked.parker_dial_string);
  if (target.empty()) return;
  const std::string body =
      json::object({{"lotnumber", std::to_string(parked.parkingspace)}}).dump();
  auto notice = ref<hlv_msg>::adopt(allocated(hlv_msg_alloc()));
  hlv_msg_set_var_outbound(notice.get(), "X-Event-Name", parked_event);
  hlv_msg_set_body(notice.get(), body.c_str());
  if (hlv_msg_send(notice.release(), target.c_str(), nullptr) != 0) {
    KVEX_DEBUG(1, "Unable to tell '%s' of its parked call\n", target.c_str());
  }
}

int parked_call_route_start() {
  parked_call_route made;
  made.topic = ref<stasis_topic>::adopt(stasis_topic_create("kvex"));
  if (!made.topic) return -1;
  made.router.reset(stasis_message_router_create(made.topic.get()));
  if (!made.router || stasis_message_router_add(made.router.get(), hlv_parked_call_type(),
                                                on_parked_call, nullptr) != 0) {
    return -1;
  }
  // Forwarded last, so that no message arrives at a router that is not ready for it.
  made.forward.reset(stasis_forward_all(hlv_parking_topic(), made.topic.get()));
  if (!made.forward) return -1;
  route = std::move(made);
  return 0;
}

void parked_call_route_stop() {
  route.forward.reset();
  route.router.reset();
  route.topic = nullptr;
}

}  // namespace zorbel
