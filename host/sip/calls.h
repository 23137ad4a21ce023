// Calls of both stacks: an INVITE from a known peer is answered at once and held until either side
// sends BYE; signalling only, no media. The host's own calls out are in dialout.cpp. Each call has
// a channel "TECH/peer-%08x" whose Call-ID is the driver's own id of it. Keys pressed in a call
// reach its channel. sofia-sip's side of a call is touched on the stack's thread only.
#pragma once

#include <sofia-sip/nta.h>

#include <functional>
#include <memory>
#include <string>

#include "halvoran/res_pjsip.h"
#include "host/channel/channels.h"
#include "host/sip/destinations.h"
#include "host/sip/stack.h"

// One call. The PJSIP stack's sessions name it their dialog. The channel owns it.
struct pjsip_dialog {
  halvoran::sip_tech tech;
  std::string call_id;
  nta_leg_t* leg = nullptr;                 // Stack's thread; null once the call has ended.
  support::ref<hlv_channel> channel;        // Stack's thread; while the call is in progress.
  support::ref<hlv_sip_endpoint> endpoint;  // Of a PJSIP call.
  hlv_sip_session session{};
  hlv_sip_channel_pvt pvt{&session};
  const halvoran::call_destination* destination = nullptr;  // What took the call, or null.
  // Of a call that the host places: its INVITE until the final answer, and the headers that
  // PJSIP_HEADER(add,...) gave it, each one line "Name: value\r\n", under the channel's lock.
  nta_outgoing_t* invite = nullptr;
  std::string target;  // The peer's contact that the INVITE goes to.
  std::string added_headers;
};

// The one serializer that every session has: the stack's thread, where sofia-sip lives.
struct hlv_sip_serializer {};

namespace halvoran {

// A request inside a call, as its sender built it. Each header is one line "Name: value\r\n".
struct in_call_request {
  std::string method;
  std::string headers;
  std::string content_type;  // Empty with no body.
  std::string body;
};

// Stack's thread. Sends `request` in the call's dialog; false, sending nothing, once the call
// has ended. The answer is not waited for.
bool send_in_call(pjsip_dialog& call, const in_call_request& request);

// The call behind a channel of either stack, or null for a channel of another technology.
pjsip_dialog* call_of(const hlv_channel& channel);

// Runs `task` on the stack's thread and returns its result: at once when called there, else
// waiting for it. -1 when the stack is not running or stops before the task has run.
int run_on_stack(const std::function<int()>& task);

// "Name: value" for a header, refusing a name that is not a token; the value is made one line.
std::optional<std::string> header_line(std::string_view name, std::string_view value);

// Stack's thread: what the host's calls out share with the calls in. The leg's callback, whose
// magic is the call record; keeping a call whose leg is made among the calls in progress; and
// ending it, which takes its channel out of the calls in progress.
int on_dialog_request(nta_leg_magic_t* magic, nta_leg_t* leg, nta_incoming_t* request,
                      const sip_t* sip);
void keep_call(std::shared_ptr<pjsip_dialog> call);
void end_call(pjsip_dialog& call);
// The callback of a request in a call whose answer is not waited for: lets the transaction go
// once it is finally answered.
int on_in_call_response(nta_outgoing_magic_t* magic, nta_outgoing_t* request, const sip_t* sip);

// Any thread: the channel of a new call of `peer`, which owns `call`.
support::ref<hlv_channel> call_channel(const std::shared_ptr<pjsip_dialog>& call,
                                       const std::string& peer);

// Main thread, before the stack stops: ends every call in progress without signalling it.
void sip_calls_stop();

}  // namespace halvoran
