// INVITE, ACK and BYE for both stacks, and requests that the host sends inside a call. A call's
// dialog is an nta leg that lives from the 200 to the BYE; the leg's magic is the call record,
// which the table of calls in progress keeps alive meanwhile.
#include "host/sip/calls.h"

#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/sip_tag.h>

#include <future>
#include <unordered_map>

#include "halvoran/channel.h"
#include "host/common.h"
#include "host/sip/callers.h"
#include "host/sip/headers.h"
#include "host/sip/store/store.h"
#include "support/guarded.h"

namespace halvoran {
namespace {

// The channel's lock is held while the caller reads the Call-ID, which never changes anyway.
const char* call_id_of(hlv_channel* channel) {
  const pjsip_dialog* const call = call_of(*channel);
  return call ? call->call_id.c_str() : nullptr;
}

constexpr hlv_channel_driver drivers[] = {{"PJSIP", call_id_of}, {"SIP", call_id_of}};

const hlv_channel_driver& driver_of(sip_tech tech) { return drivers[static_cast<int>(tech)]; }

// Stack's thread: the calls in progress, by their leg.
std::unordered_map<const nta_leg_t*, std::shared_ptr<pjsip_dialog>> calls;

hlv_sip_serializer stack_serializer;

// "Signal=#" of an application/dtmf-relay body, or none.
std::optional<char> dtmf_signal(const sip_t& sip) {
  if (!sip.sip_content_type || !sip.sip_payload ||
      !iequals(or_empty(sip.sip_content_type->c_type), "application/dtmf-relay")) {
    return std::nullopt;
  }
  const std::string_view body(sip.sip_payload->pl_data, sip.sip_payload->pl_len);
  for (const std::string_view line : split(body, '\n')) {
    const halves pair = split_once(line, '=');
    if (!iequals(trim(pair.head), "Signal") || !pair.tail) continue;
    const std::string_view key = trim(*pair.tail);
    if (key.size() == 1 && std::string_view("0123456789*#ABCDabcd").find(key[0]) != key.npos) {
      return static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Stack's thread. Forgets the dialog and takes the channel out of the calls in progress; the
// record itself lives on with the channel.
void end_call(pjsip_dialog& call) {
  if (call.invite) nta_outgoing_destroy(call.invite);
  call.invite = nullptr;
  if (!call.leg) {
    if (call.channel) channel_hangup(*call.channel);
    call.channel = nullptr;
    return;
  }
  const auto kept = calls.find(call.leg);
  std::shared_ptr<pjsip_dialog> ended;  // Keeps the record until the end of this function.
  if (kept != calls.end()) {
    ended = std::move(kept->second);
    calls.erase(kept);
  }
  nta_leg_destroy(call.leg);
  call.leg = nullptr;
  if (call.channel) channel_hangup(*call.channel);
  call.channel = nullptr;
}

// Requests inside a call. Keys arrive as INFO, for whatever plays to the channel.
int on_dialog_request(nta_leg_magic_t* magic, nta_leg_t*, nta_incoming_t*, const sip_t* sip) {
  return guarded_or(500, [&] {
    auto& call = *reinterpret_cast<pjsip_dialog*>(magic);
    if (!sip || !sip->sip_request || sip->sip_error) return 400;
    switch (sip->sip_request->rq_method) {
      case sip_method_ack:
        return 0;
      case sip_method_bye:
        if (call.destination && call.channel) call.destination->leave(*call.channel);
        end_call(call);
        return 200;
      case sip_method_info:
        if (const auto key = dtmf_signal(*sip); key && call.channel) {
          channel_queue_key(*call.channel, *key);
        }
        return 200;
      default:
        return 501;
    }
  });
}

int on_in_call_response(nta_outgoing_magic_t*, nta_outgoing_t* request, const sip_t* sip) {
  const int status = response_status(request, sip);
  if (status >= 200) nta_outgoing_destroy(request);
  return 0;
}

namespace {

// Our Contact for a call: the listener, over the transport that the caller used.
std::string contact_for(sip_tech tech, const sip_t& sip) {
  const bool tcp = sip.sip_via && sip.sip_via->v_protocol &&
                   strcasecmp(sip.sip_via->v_protocol, "SIP/2.0/TCP") == 0;
  return format("<sip:%s%s>", sip_listen_address(tech).c_str(), tcp ? ";transport=tcp" : "");
}

// The From display name without its quotes.
std::string_view display_name(const sip_from_t* from) {
  std::string_view name = from ? or_empty(from->a_display) : "";
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
    name = name.substr(1, name.size() - 2);
  return name;
}

}  // namespace

int sip_receive_invite(sip_tech tech, nta_incoming_t* request, const sip_t& sip) {
  // An INVITE with a To tag belongs to a dialog that has ended or never was.
  if (sip.sip_to && sip.sip_to->a_tag) return 481;
  const std::string_view user = sip.sip_from ? or_empty(sip.sip_from->a_url->url_user) : "";
  const auto caller = find_caller(tech, user);
  if (!caller) return 404;
  if (!digest_check(request, sip, caller->auth)) return 0;

  auto call = std::make_shared<pjsip_dialog>();
  call->tech = tech;
  call->call_id = sip.sip_call_id->i_id;
  call->leg = nta_leg_tcreate(
      sip_agent(tech), on_dialog_request, reinterpret_cast<nta_leg_magic_t*>(call.get()),
      SIPTAG_CALL_ID(sip.sip_call_id), SIPTAG_FROM(sip.sip_to), SIPTAG_TO(sip.sip_from), TAG_END());
  if (!call->leg) return 500;
  if (!nta_leg_tag(call->leg, nullptr) ||
      nta_leg_server_route(call->leg, sip.sip_record_route, sip.sip_contact) < 0) {
    nta_leg_destroy(call->leg);
    return 500;
  }
  nta_incoming_tag(request, nta_leg_get_tag(call->leg));
  call->channel = call_channel(call, caller->name);
  hlv_answer(call->channel.get());
  keep_call(call);
  const std::string contact = contact_for(tech, sip);
  nta_incoming_treply(request, SIP_200_OK, SIPTAG_CONTACT_STR(contact.c_str()), TAG_END());
  const std::string caller_dial = std::string(driver_of(tech).type) + "/" + caller->name;
  const char* const dialled = sip.sip_request ? sip.sip_request->rq_url->url_user : nullptr;
  call->destination = offer_call({.user = or_empty(dialled),
                                  .caller = caller_dial,
                                  .caller_name = display_name(sip.sip_from),
                                  .caller_number = user,
                                  .channel = *call->channel});
  return 0;
}

void keep_call(std::shared_ptr<pjsip_dialog> call) {
  const nta_leg_t* const leg = call->leg;
  calls.emplace(leg, std::move(call));
}

ref<hlv_channel> call_channel(const std::shared_ptr<pjsip_dialog>& call, const std::string& peer) {
  if (call->tech == sip_tech::pjsip) {
    call->endpoint = sip_find_endpoint(peer);
    call->session = {&stack_serializer, call.get(), call->endpoint.get()};
  }
  void* const pvt = call->tech == sip_tech::pjsip ? static_cast<void*>(&call->pvt) : call.get();
  return channel_alloc(driver_of(call->tech), peer, pvt, call);
}

bool send_in_call(pjsip_dialog& call, const in_call_request& request) {
  if (!call.leg) return false;
  const bool has_body = !request.body.empty();
  nta_outgoing_t* const sent = nta_outgoing_tcreate(
      call.leg, on_in_call_response, nullptr, nullptr, sip_method_code(request.method.c_str()),
      request.method.c_str(), nullptr,
      TAG_IF(!request.headers.empty(), SIPTAG_HEADER_STR(request.headers.c_str())),
      TAG_IF(has_body, SIPTAG_CONTENT_TYPE_STR(request.content_type.c_str())),
      TAG_IF(has_body, SIPTAG_PAYLOAD_STR(request.body.c_str())), TAG_END());
  if (!sent) HLV_LOG(HLV_LOG_WARNING, "Unable to send %s in a call\n", request.method.c_str());
  return sent != nullptr;
}

pjsip_dialog* call_of(const hlv_channel& channel) {
  const auto* const tech = channel.tech;
  if (tech == &driver_of(sip_tech::sip)) return static_cast<pjsip_dialog*>(channel.tech_pvt);
  if (tech == &driver_of(sip_tech::pjsip)) {
    return static_cast<const hlv_sip_channel_pvt*>(channel.tech_pvt)->session->dialog;
  }
  return nullptr;
}

int run_on_stack(const std::function<int()>& task) {
  if (on_sip_stack_thread()) return task();
  // A task that the stack drops unrun breaks its promise, which ends the wait.
  auto result = std::make_shared<std::promise<int>>();
  std::future<int> done = result->get_future();
  if (!sip_stack_post([task, result] { result->set_value(guarded_or(-1, task)); })) return -1;
  try {
    return done.get();
  } catch (const std::future_error&) {
    return -1;
  }
}

std::optional<std::string> header_line(std::string_view name, std::string_view value) {
  if (!is_header_token(name)) return std::nullopt;
  return std::string(name) + ": " + one_line(value) + "\r\n";
}

void sip_calls_stop() {
  run_on_stack([] {
    while (!calls.empty()) end_call(*calls.begin()->second);
    return 0;
  });
}

}  // namespace halvoran
