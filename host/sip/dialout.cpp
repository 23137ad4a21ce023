// The host's calls out. The call record is made with its channel when the dial is prepared, so
// that the dialplan can give it headers; its leg and INVITE are made on the stack's thread, and
// from then on it is a call in progress like one that came in, with the same callback for the
// requests inside it.
#include "host/sip/dialout.h"

#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/sip_tag.h>

#include "halvoran/utils.h"
#include "host/common.h"
#include "host/pbx/variables.h"
#include "host/sip/callers.h"
#include "host/sip/calls.h"
#include "host/sip/headers.h"
#include "host/sip/store/store.h"
#include "support/guarded.h"

namespace halvoran {
namespace {

// The SIP channel driver's added headers: "SIPADDHEADER<n>", with or without the underscores that
// make a variable inherited.
constexpr std::string_view add_header_variable = "SIPADDHEADER";

// The INVITE already carries the Contact that invite gives it, so the dialplan may add neither
// that header nor its compact form "m".
bool may_add(std::string_view name) {
  return !is_stack_header(name) && !iequals(name, "Contact") && !iequals(name, "m");
}

// Each one line, under the channel's lock: the variables in name order, or what PJSIP_HEADER
// added.
std::string added_headers(hlv_channel& channel, const pjsip_dialog& call) {
  // The lock covers both sources and is released on return; the caller gets its own string, which
  // later changes to the channel don't touch.
  const object_lock lock(channel);
  if (call.tech == sip_tech::pjsip) return call.added_headers;
  std::string lines;
  for (const auto& [variable, value] : channel.variables) {
    std::string_view name = variable;
    // At most two underscores come off: "__SIPADDHEADER01" is read as "SIPADDHEADER01", while a
    // third underscore would stay and fail the prefix test.
    for (int underscores = 0; underscores < 2 && name.starts_with('_'); ++underscores) {
      name.remove_prefix(1);
    }
    if (!istarts_with(name, add_header_variable)) continue;
    // The variable's value holds the whole header: "X-Room: 12" gives the name "X-Room" and the
    // value "12". A value with no colon has no tail and is dropped.
    const halves header = split_once(value, ':');
    const auto line = header.tail && may_add(trim(header.head))
                          ? header_line(trim(header.head), trim(*header.tail))
                          : std::nullopt;
    if (!line) {
      HLV_LOG(HLV_LOG_WARNING, "Dropped the added header of '%s' on %s\n", variable.c_str(),
              channel.name.c_str());
      // One bad header is left out alone; the others still go with the call.
      continue;
    }
    lines += *line;
  }
  return lines;
}

// Serves as both From and Contact of the INVITE. The transport follows the target, so
// "sip:100@phone;transport=tcp" gets an address that ends in ";transport=tcp>".
std::string our_address(sip_tech tech, std::string_view target) {
  const bool tcp = icontains(target, ";transport=tcp");
  return format("<sip:proxy@%s%s>", sip_listen_address(tech).c_str(), tcp ? ";transport=tcp" : "");
}

void send_ack(pjsip_dialog& call, const sip_t& answer) {
  su_home_t home[1] = {SU_HOME_INIT(home)};
  // An ACK repeats the CSeq number of the INVITE that it acknowledges, so the number comes from
  // the answer: "7 INVITE" gives "7 ACK". An answer without a CSeq gets no ACK, just the warning.
  sip_cseq_t* const cseq =
      answer.sip_cseq ? sip_cseq_create(home, answer.sip_cseq->cs_seq, SIP_METHOD_ACK) : nullptr;
  nta_outgoing_t* const ack =
      cseq ? nta_outgoing_tcreate(call.leg, nullptr, nullptr, nullptr, SIP_METHOD_ACK, nullptr,
                                  SIPTAG_CSEQ(cseq), TAG_END())
           : nullptr;
  if (!ack)
    HLV_LOG(HLV_LOG_WARNING, "Unable to acknowledge the answer of %s\n", call.target.c_str());
  // An ACK has no response to wait for, so its handle is let go at once.
  if (ack) nta_outgoing_destroy(ack);
  su_home_deinit(home);
}

// The state is written under the lock and the notice given after it is released, so whoever is
// notified can read the new state.
void set_state(hlv_channel& channel, hlv_call_state state) {
  {
    const object_lock lock(channel);
    channel.state = state;
  }
  channel_notify(channel);
}

// Stack's thread.
void answered(pjsip_dialog& call, nta_outgoing_t* request, const sip_t* sip) {
  const int status = response_status(request, sip);
  // end_call clears both fields, so an answer to a call that has ended changes nothing.
  if (!call.channel || !call.leg) return;
  if (status < 200) {
    // A 100 only says that the request arrived and leaves the state alone; 180 to 199 mean
    // ringing.
    if (status >= 180) set_state(*call.channel, HLV_STATE_RINGING);
    return;
  }
  // Redirections are not followed: a 302 ends the call just as a 486 does. A 2xx without a To tag
  // ends it too, since no dialog can be made from it.
  if (status >= 300 || !sip || !sip->sip_to || !sip->sip_to->a_tag) {
    HLV_LOG(HLV_LOG_NOTICE, "The call to %s was answered %d\n", call.target.c_str(), status);
    end_call(call);
    return;
  }
  // The peer's tag and route complete the dialog, and must be in the leg before the ACK is sent
  // through it.
  nta_leg_rtag(call.leg, sip->sip_to->a_tag);
  nta_leg_client_route(call.leg, sip->sip_record_route, sip->sip_contact);
  send_ack(call, *sip);
  // A null invite tells hang_up that the call is past CANCEL and needs a BYE.
  nta_outgoing_destroy(std::exchange(call.invite, nullptr));
  set_state(*call.channel, HLV_STATE_UP);
}

// Stack's thread.
int on_invite_response(nta_outgoing_magic_t* magic, nta_outgoing_t* request, const sip_t* sip) {
  guarded([&] { answered(*reinterpret_cast<pjsip_dialog*>(magic), request, sip); });
  return 0;
}

// Stack's thread.
bool invite(const std::shared_ptr<pjsip_dialog>& call) {
  nta_agent_t* const agent = sip_agent(call->tech);
  // A leg means that the call was placed already, and a null channel that it was hung up first;
  // neither is placed again.
  if (!agent || !call->channel || call->leg) return false;
  const std::string to = "<" + call->target + ">";
  const std::string from = our_address(call->tech, call->target);
  call->leg =
      nta_leg_tcreate(agent, on_dialog_request, reinterpret_cast<nta_leg_magic_t*>(call.get()),
                      SIPTAG_CALL_ID_STR(call->call_id.c_str()), SIPTAG_FROM_STR(from.c_str()),
                      SIPTAG_TO_STR(to.c_str()), TAG_END());
  if (!call->leg) return false;
  // Kept before anything else can fail, so that end_call finds the leg in the table, and because
  // the leg's magic is a raw pointer that owns nothing.
  keep_call(call);
  if (!nta_leg_tag(call->leg, nullptr)) {
    end_call(*call);
    return false;
  }
  // The headers are read once, here; any added later don't reach the INVITE.
  const std::string headers = added_headers(*call->channel, *call);
  // The target is given twice: as the place to send the request to and as its request URI.
  call->invite = nta_outgoing_tcreate(
      call->leg, on_invite_response, reinterpret_cast<nta_outgoing_magic_t*>(call.get()),
      URL_STRING_MAKE(call->target.c_str()), SIP_METHOD_INVITE,
      URL_STRING_MAKE(call->target.c_str()), SIPTAG_CONTACT_STR(from.c_str()),
      TAG_IF(!headers.empty(), SIPTAG_HEADER_STR(headers.c_str())), TAG_END());
  if (!call->invite) {
    HLV_LOG(HLV_LOG_WARNING, "Unable to call %s\n", call->target.c_str());
    end_call(*call);
    return false;
  }
  return true;
}

// Stack's thread.
void hang_up(pjsip_dialog& call) {
  if (!call.channel) return;
  // An INVITE without its final answer is cancelled, and an answered call gets a BYE. A call that
  // was never placed has neither invite nor leg, so only its channel is hung up.
  if (call.invite) {
    nta_outgoing_cancel(call.invite);
  } else if (call.leg) {
    nta_outgoing_tcreate(call.leg, on_in_call_response, nullptr, nullptr, SIP_METHOD_BYE, nullptr,
                         TAG_END());
  }
  end_call(call);
}

// The pointer shares the channel's ownership of the record, so the record outlives the channel's
// own hold while a caller works on it.
std::shared_ptr<pjsip_dialog> shared_call(hlv_channel& channel) {
  pjsip_dialog* const call = call_of(channel);
  return call ? std::shared_ptr<pjsip_dialog>(channel.tech_pvt_owner, call) : nullptr;
}

// PJSIP_HEADER(add,Name) on a call of the PJSIP stack, before it is placed.
int write_header(run_frame* frame, std::string_view arguments, std::string_view value) {
  if (!frame || !frame->channel) return -1;
  const halves parts = split_once(arguments, ',');
  // "add,X-Room" with the value "12" appends "X-Room: 12\r\n". Without a comma the name is empty.
  const std::string_view name = trim(parts.tail.value_or(""));
  pjsip_dialog* const call = call_of(*frame->channel);
  if (!iequals(trim(parts.head), "add") || !call || call->tech != sip_tech::pjsip ||
      !may_add(name)) {
    return -1;
  }
  const auto line = header_line(name, value);
  if (!line) return -1;
  const object_lock lock(*frame->channel);
  call->added_headers += *line;
  return 0;
}

}  // namespace

ref<hlv_channel> dialout_prepare(sip_tech tech, std::string_view name) {
  if (sip_listen_address(tech).empty()) return nullptr;
  const auto peer = find_caller(tech, name);
  if (!peer) return nullptr;
  const std::string contact =
      tech == sip_tech::pjsip ? sip_endpoint_contact(peer->name) : sip_peer_contact(peer->name);
  if (contact.empty()) return nullptr;
  auto call = std::make_shared<pjsip_dialog>();
  call->tech = tech;
  call->target = contact;
  // Two random numbers, padded to at least 16 and 8 hex digits, then the listen address up to its
  // first colon.
  call->call_id = format("%016lx%08lx@%s", hlv_random(), hlv_random(),
                         std::string(split_once(sip_listen_address(tech), ':').head).c_str());
  ref<hlv_channel> channel = call_channel(call, peer->name);
  // Until the stack's thread has the call, nothing else sees the record.
  call->channel = channel;
  // The channel and the record now hold each other until call->channel is cleared. A channel that
  // is never placed, or whose dialout_invite returns false, therefore still needs dialout_hangup.
  return channel;
}

bool dialout_invite(hlv_channel& channel) {
  const std::shared_ptr<pjsip_dialog> call = shared_call(channel);
  if (!call) return false;
  // Waits for the stack's thread, which takes the channel's lock in added_headers, so a caller on
  // another thread must not hold that lock here.
  return run_on_stack([&] { return invite(call) ? 0 : -1; }) == 0;
}

void dialout_hangup(hlv_channel& channel) {
  // Held to the end, as clearing call->channel may drop the last other reference to the record.
  const std::shared_ptr<pjsip_dialog> call = shared_call(channel);
  if (!call) return;
  if (run_on_stack([&] {
        hang_up(*call);
        return 0;
      }) == 0) {
    return;
  }
  // The stack has stopped, and with it every other hand on the record.
  if (call->channel) channel_hangup(*call->channel);
  call->channel = nullptr;
}

bool sip_register_header_function() {
  return register_function("PJSIP_HEADER", {nullptr, write_header});
}

void sip_unregister_header_function() { unregister_function("PJSIP_HEADER"); }

}  // namespace halvoran
