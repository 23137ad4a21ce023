// Requests that arrive outside a dialog: a MESSAGE to the user "proxy" becomes a host message in
// the context of the peer that sent it. Any other user is not found, so that the network never
// reaches an outbound extension.
//
// A MESSAGE is answered without a transaction, its status remembered for retransmissions: a
// finished transaction would hold the request and its answer for half a minute, which a flood
// turns into gigabytes. The stack's thread routes it; the reader's thread makes the host message
// and queues it, and hands the request back for its answer, which a retransmission meanwhile does
// not get. The other methods get a transaction. When too much is waiting already, whether
// messages on their way through the host and its modules or requests of ours that are not
// answered yet, a request is refused with 503, again without a transaction.
#include <sofia-sip/nta_stateless.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>

#include <optional>
#include <string>

#include "halvoran/message.h"
#include "host/common.h"
#include "host/message/message.h"
#include "host/sip/answered.h"
#include "host/sip/directory.h"
#include "host/sip/identifiers.h"
#include "host/sip/outbound.h"
#include "host/sip/reader.h"
#include "host/sip/stack.h"
#include "support/guarded.h"

namespace halvoran {
namespace {

constexpr std::string_view message_user = "proxy";
// Messages from the network alive in the host and its modules, and MESSAGE requests of ours that
// no answer has finished, beyond which requests are refused. Each costs some kilobytes.
constexpr size_t most_inbound_alive = 2048;
constexpr size_t most_requests_out = 4096;

// Where a message enters the dialplan, or the status that refuses it.
struct routing {
  int refusal = 0;
  std::string context;
};

std::string_view from_user(const sip_t& sip) {
  return sip.sip_from ? or_empty(sip.sip_from->a_url->url_user) : "";
}

// Identifiers are asked first; then the From user names the endpoint.
routing pjsip_routing(const sip_t& sip) {
  ref<hlv_sip_endpoint> endpoint = identify_endpoint(sip);
  if (!endpoint) endpoint = sip_find_endpoint(from_user(sip));
  if (!endpoint) return {403};
  return {0, endpoint->context()};
}

routing sip_routing(const sip_t& sip) {
  const auto directory = sip_directory_now();
  if (!directory->accept_outofcall_message) return {405};
  if (!directory->outofcall_message_context.empty()) {
    return {0, directory->outofcall_message_context};
  }
  const auto peer = directory->peers.find(from_user(sip));
  if (peer == directory->peers.end()) return {403};
  return {0, peer->second.context};
}

bool overloaded() {
  return msg_inbound_alive() + sip_messages_being_read() >= most_inbound_alive ||
         sip_messages_unanswered() >= most_requests_out;
}

// The status of a MESSAGE that is refused at once; none when the reader has taken it.
std::optional<int> route_message(sip_tech tech, nta_agent_t* agent, msg_t* request,
                                 const sip_t& sip, const std::string& key) {
  const url_t* const target = sip.sip_request->rq_url;
  if (!target || or_empty(target->url_user) != message_user) return 404;
  routing route = tech == sip_tech::pjsip ? pjsip_routing(sip) : sip_routing(sip);
  if (route.refusal) return route.refusal;
  sip_read_message(tech, agent, request, key, std::move(route.context));
  return std::nullopt;
}

// A MESSAGE, answered from what was kept for an earlier copy, refused, or handed to the reader; a
// copy of one that is still being read gets nothing yet.
void receive_message(sip_tech tech, nta_agent_t* agent, msg_t* request, const sip_t& sip) {
  std::string key;
  std::optional<int> status;
  if (!guarded_or(false, [&] {
        key = sip_answer_key(sip);
        status = sip_answered_before(tech, key);
        return true;
      })) {
    sip_reply(agent, request, 500);
    return;
  }
  if (status == sip_being_read) {
    msg_destroy(request);
    return;
  }
  if (!status) {
    status = overloaded() ? 503 : guarded_or(std::optional<int>(500), [&] {
      return route_message(tech, agent, request, sip, key);
    });
    if (!status) return;
    guarded([&] { sip_keep_answer(tech, key, *status); });
  }
  sip_reply(agent, request, *status);
}

// The methods that keep a transaction: a status to answer with, or 0 when answered already.
int receive_with_transaction(sip_tech tech, nta_incoming_t* request, const sip_t& sip) {
  switch (sip.sip_request->rq_method) {
    case sip_method_register:
      return sip_receive_register(tech, request, sip);
    case sip_method_invite:
      return sip_receive_invite(tech, request, sip);
    default:
      return 501;
  }
}

}  // namespace

void sip_reply(nta_agent_t* agent, msg_t* request, int status, tport_t* transport) {
  nta_msg_treply(agent, request, status, sip_status_phrase(status),
                 TAG_IF(transport, NTATAG_TPORT(transport)), TAG_END());
}

void sip_receive(sip_tech tech, nta_agent_t* agent, msg_t* request, sip_t* sip) {
  // A response that no transaction of ours awaits, or an ACK for none, is dropped.
  if (!sip || !sip->sip_request || sip->sip_request->rq_method == sip_method_ack) {
    msg_destroy(request);
    return;
  }
  // A header that did not parse is kept aside by the parser; such a request is refused whole
  // rather than read without it. The parser takes an empty Call-ID, which the grammar does not.
  if (sip->sip_error || !sip->sip_call_id || !*sip->sip_call_id->i_id) {
    sip_reply(agent, request, 400);
    return;
  }
  if (sip->sip_request->rq_method == sip_method_message) {
    receive_message(tech, agent, request, *sip);
    return;
  }
  if (overloaded()) {
    sip_reply(agent, request, 503);
    return;
  }
  nta_incoming_t* const transaction = nta_incoming_create(agent, nullptr, request, sip, TAG_END());
  if (!transaction) {
    sip_reply(agent, request, 500);
    return;
  }
  const int status =
      guarded_or(500, [&] { return receive_with_transaction(tech, transaction, *sip); });
  if (status >= 100) nta_incoming_treply(transaction, status, sip_status_phrase(status), TAG_END());
  if (status >= 200) nta_incoming_destroy(transaction);
}

}  // namespace halvoran
