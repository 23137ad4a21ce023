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
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sofia-sip/msg_addr.h>
#include <sofia-sip/nta_stateless.h>
#include <sofia-sip/nta_tport.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/tport.h>

#include <atomic>
#include <memory>

#include "halvoran/message.h"
#include "host/common.h"
#include "host/message/message.h"
#include "host/sip/answered.h"
#include "host/sip/directory.h"
#include "host/sip/headers.h"
#include "host/sip/identifiers.h"
#include "host/sip/outbound.h"
#include "host/sip/reader.h"
#include "host/sip/stack.h"
#include "host/sip/tcp_peers.h"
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

// "address:port" of the peer that sent `request`, and whether it came over TCP.
struct origin {
  std::string address;
  bool tcp = false;
};

origin origin_of(msg_t* received) {
  const su_addrinfo_t* const info = msg_addrinfo(received);
  origin result;
  char text[INET6_ADDRSTRLEN] = "";
  if (info && info->ai_addr && info->ai_family == AF_INET) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(info->ai_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    result.address = format("%s:%u", text, ntohs(address->sin_port));
  } else if (info && info->ai_addr && info->ai_family == AF_INET6) {
    const auto* address = reinterpret_cast<const sockaddr_in6*>(info->ai_addr);
    inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text);
    result.address = format("[%s]:%u", text, ntohs(address->sin6_port));
  }
  result.tcp = info && info->ai_protocol == IPPROTO_TCP;
  return result;
}

// Every header becomes a variable; a header that comes more than once is one list.
void set_header_variables(hlv_msg& msg, const sip_t& sip) {
  std::vector<std::pair<std::string, std::string>> variables;
  name_map<size_t> positions;
  for (const msg_header_t* header = first_fragment(sip); header; header = header->sh_succ) {
    const std::string_view name = header_name(*header);
    if (name.empty()) continue;
    const auto [position, added] = positions.try_emplace(std::string(name), variables.size());
    if (added) {
      variables.emplace_back(name, header_value(*header));
    } else {
      variables[position->second].second += ", " + header_value(*header);
    }
  }
  for (const auto& [name, value] : variables) hlv_msg_set_var(&msg, name.c_str(), value.c_str());
}

// MESSAGE requests that the reader has not made host messages yet.
std::atomic<size_t> being_read = 0;

bool overloaded() {
  return msg_inbound_alive() + being_read >= most_inbound_alive ||
         sip_messages_unanswered() >= most_requests_out;
}

// Answers without a transaction; takes the request. Over TCP `transport` is the connection that
// the request came on.
void reply(nta_agent_t* agent, msg_t* request, int status, tport_t* transport = nullptr) {
  nta_msg_treply(agent, request, status, sip_status_phrase(status),
                 TAG_IF(transport, NTATAG_TPORT(transport)), TAG_END());
}

// The request as a host message, queued. Reader's thread; reads `request` and leaves it as it is.
int queue_host_message(sip_tech tech, msg_t* request, const sip_t& sip,
                       const std::string& context) {
  auto msg = ref<hlv_msg>::adopt(allocated(hlv_msg_alloc()));
  msg_mark_inbound(*msg);
  set_header_variables(*msg, sip);
  // The stack's own variables come last, so that no header can stand in for them.
  const origin from = origin_of(request);
  tcp_peer_note(tech, from.address, from.tcp);
  const std::string prefix = traits_of(tech).prefix;
  hlv_msg_set_var(msg.get(), (prefix + "_RECVADDR").c_str(), from.address.c_str());
  const url_t* const contact = sip.sip_contact ? sip.sip_contact->m_url
                               : sip.sip_from  ? sip.sip_from->a_url
                                               : nullptr;
  hlv_msg_set_var(msg.get(), (prefix + "_FULLCONTACT").c_str(), url_text(contact).c_str());
  if (tech == sip_tech::pjsip)
    hlv_msg_set_var(msg.get(), "PJSIP_TRANSPORT", from.tcp ? "tcp" : "udp");

  if (sip.sip_payload) {
    hlv_msg_set_body(msg.get(),
                     std::string(sip.sip_payload->pl_data, sip.sip_payload->pl_len).c_str());
  }
  msg_set_to(*msg, url_text(sip.sip_request->rq_url));
  if (sip.sip_from)
    msg_set_from(*msg, header_value(*reinterpret_cast<const msg_header_t*>(sip.sip_from)));
  hlv_msg_set_context(msg.get(), context.c_str());
  hlv_msg_set_exten(msg.get(), std::string(message_user).c_str());
  return hlv_msg_queue(msg.release()) == 0 ? 202 : 500;
}

struct request_release {
  void operator()(msg_t* request) const { msg_destroy(request); }
};

// A MESSAGE on its way through the reader: the request, the connection that it came on, if any,
// and where it enters the dialplan. Each thread touches the request only while the work is its.
struct reading {
  sip_tech tech;
  std::unique_ptr<msg_t, request_release> request;
  std::string context;
  tport_t* transport = nullptr;
};

// Stack's thread: keeps and sends the answer, and lets the connection go.
void answer(const reading& read, int status) {
  sip_keep_answer(read.tech, *sip_object(read.request.get()), status);
  nta_agent_t* const agent = sip_agent(read.tech);
  if (agent) reply(agent, msg_ref_create(read.request.get()), status, read.transport);
  if (read.transport) tport_unref(read.transport);
}

// Reader's thread. When the stack is stopping, its connections go with it and nothing is answered.
void read_message(const std::shared_ptr<reading>& read) {
  const int status = guarded_or(500, [&] {
    return queue_host_message(read->tech, read->request.get(), *sip_object(read->request.get()),
                              read->context);
  });
  --being_read;
  sip_stack_post([read, status] { answer(*read, status); });
}

// The status of a MESSAGE that is refused at once, or 0 when the request is taken: by the reader,
// which answers it later, or answered here when the reader cannot take it.
int receive_message(sip_tech tech, nta_agent_t* agent, msg_t* request, const sip_t& sip) {
  const url_t* const target = sip.sip_request->rq_url;
  if (!target || or_empty(target->url_user) != message_user) return 404;
  routing route = tech == sip_tech::pjsip ? pjsip_routing(sip) : sip_routing(sip);
  if (route.refusal) return route.refusal;
  // The work holds a reference of its own until it is certain to take the caller's.
  auto read = std::make_shared<reading>(
      reading{.tech = tech,
              .request = std::unique_ptr<msg_t, request_release>(msg_ref_create(request)),
              .context = std::move(route.context)});
  std::function<void()> work = [read] { read_message(read); };
  sip_keep_answer(tech, sip, sip_being_read);
  // Nothing below throws.
  msg_destroy(request);
  read->transport = tport_ref(tport_delivered_by(nta_agent_tports(agent), read->request.get()));
  ++being_read;
  if (!sip_reader_post(std::move(work))) {
    --being_read;
    answer(*read, 500);
  }
  return 0;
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

void sip_receive(sip_tech tech, nta_agent_t* agent, msg_t* request, sip_t* sip) {
  // A response that no transaction of ours awaits, or an ACK for none, is dropped.
  if (!sip || !sip->sip_request || sip->sip_request->rq_method == sip_method_ack) {
    msg_destroy(request);
    return;
  }
  // A header that did not parse is kept aside by the parser; such a request is refused whole
  // rather than read without it. The parser takes an empty Call-ID, which the grammar does not.
  if (sip->sip_error || !sip->sip_call_id || !*sip->sip_call_id->i_id) {
    reply(agent, request, 400);
    return;
  }
  if (sip->sip_request->rq_method == sip_method_message) {
    std::optional<int> status = sip_answered_before(tech, *sip);
    if (status == sip_being_read) {
      msg_destroy(request);
      return;
    }
    if (!status) {
      status = overloaded()
                   ? 503
                   : guarded_or(500, [&] { return receive_message(tech, agent, request, *sip); });
      if (*status == 0) return;
      sip_keep_answer(tech, *sip, *status);
    }
    reply(agent, request, *status);
    return;
  }
  if (overloaded()) {
    reply(agent, request, 503);
    return;
  }
  nta_incoming_t* const transaction = nta_incoming_create(agent, nullptr, request, sip, TAG_END());
  if (!transaction) {
    reply(agent, request, 500);
    return;
  }
  const int status =
      guarded_or(500, [&] { return receive_with_transaction(tech, transaction, *sip); });
  if (status >= 100) nta_incoming_treply(transaction, status, sip_status_phrase(status), TAG_END());
  if (status >= 200) nta_incoming_destroy(transaction);
}

}  // namespace halvoran
