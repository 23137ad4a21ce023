// Host messages out as MESSAGE requests. The send callback runs on a host thread: it copies what
// the request needs and posts it to the stack's thread, which sends the requests in the order
// posted.
#include "host/sip/outbound.h"

#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_tag.h>

#include <atomic>
#include <optional>
#include <vector>

#include "halvoran/message.h"
#include "host/common.h"
#include "host/message/message.h"
#include "host/sip/callers.h"
#include "host/sip/directory.h"
#include "host/sip/headers.h"
#include "host/sip/stack.h"
#include "host/sip/tcp_peers.h"
#include "support/guarded.h"

namespace halvoran {
namespace {

// A request that lingers after its final answer, for late copies of it, no longer counts.
std::atomic<size_t> unanswered = 0;

struct outgoing {
  sip_tech tech;
  std::string route;  // The next hop, with its transport.
  std::string request_uri;
  std::string from;
  std::string content_type;
  std::string body;
  std::vector<std::string> headers;  // "Name: value", each one line.
};

// Where "address:port[;params]", a SIP URI or a peer's name leads: the next hop and the
// Request-URI that goes with it. None for a peer without a contact.
std::optional<std::pair<std::string, std::string>> destination_of(sip_tech tech,
                                                                  std::string_view address) {
  if (istarts_with(address, "sip:") || istarts_with(address, "sips:")) {
    return std::pair{std::string(address), std::string(address)};
  }
  if (address.find_first_of("@:[") != std::string_view::npos) {
    const halves parts = split_once(address, ';');
    std::string route = "sip:" + std::string(address);
    // A peer that spoke over TCP is answered on its connection.
    if (!parts.tail && tcp_peer_known(tech, parts.head)) route += ";transport=tcp";
    return std::pair{route, "sip:" + std::string(parts.head)};
  }
  std::string contact;
  if (tech == sip_tech::pjsip) {
    contact = sip_endpoint_contact(address);
  } else {
    contact = sip_peer_contact(address);
  }
  if (contact.empty()) return std::nullopt;
  return std::pair{contact, contact};
}

// A Contact's "<uri>" as the URI alone.
std::string without_brackets(std::string_view uri) {
  const std::string_view trimmed = trim(uri);
  if (trimmed.size() >= 2 && trimmed.front() == '<' && trimmed.back() == '>') {
    return std::string(trimmed.substr(1, trimmed.size() - 2));
  }
  return std::string(trimmed);
}

// "proxy" is our own user at the address we listen on; anything with a scheme or a host is used
// as it is.
std::string from_of(sip_tech tech, std::string_view from) {
  const std::string user = non_empty_or(from, "proxy");
  if (user.find_first_of("<:") != std::string::npos) return user;
  if (user.find('@') != std::string::npos) return "<sip:" + user + ">";
  return "<sip:" + user + "@" + sip_listen_address(tech) + ">";
}

int on_response(nta_outgoing_magic_t*, nta_outgoing_t* request, const sip_t* sip) {
  const int status = response_status(request, sip);
  if (status < 200) return 0;
  --unanswered;
  if (status >= 300) {
    HLV_LOG(HLV_LOG_NOTICE, "A message to %s was answered %d\n",
            url_text(nta_outgoing_request_uri(request)).c_str(), status);
  }
  nta_outgoing_destroy(request);
  return 0;
}

// Stack's thread.
void send_now(const outgoing& out) {
  nta_agent_t* const agent = sip_agent(out.tech);
  if (!agent) return;
  msg_t* const request = nta_msg_create(agent, 0);
  if (!request) return;
  sip_t* const sip = sip_object(request);
  su_home_t* const home = msg_home(request);
  url_t* const target = url_make(home, out.request_uri.c_str());
  sip_from_t* const from = sip_from_make(home, out.from.c_str());
  const bool made =
      target && (target->url_type == url_sip || target->url_type == url_sips) && from &&
      sip_from_tag(home, from, nta_agent_newtag(home, "tag=%s", agent)) == 0 &&
      sip_add_tl(request, sip,
                 SIPTAG_REQUEST(sip_request_create(
                     home, SIP_METHOD_MESSAGE, reinterpret_cast<url_string_t*>(target), nullptr)),
                 SIPTAG_FROM(from),
                 SIPTAG_TO(sip_to_create(home, reinterpret_cast<url_string_t*>(target))),
                 SIPTAG_CALL_ID(sip_call_id_create(home, nullptr)),
                 SIPTAG_CSEQ(sip_cseq_create(home, 1, SIP_METHOD_MESSAGE)),
                 SIPTAG_CONTENT_TYPE_STR(out.content_type.c_str()),
                 SIPTAG_PAYLOAD_STR(out.body.c_str()), TAG_END()) == 0;
  if (!made) {
    HLV_LOG(HLV_LOG_WARNING, "Unable to send a message to '%s' from '%s'\n",
            out.request_uri.c_str(), out.from.c_str());
    msg_destroy(request);
    return;
  }
  for (const std::string& header : out.headers) {
    if (msg_header_add_str(request, reinterpret_cast<msg_pub_t*>(sip), header.c_str()) < 0) {
      // The name alone: a value may be a credential.
      HLV_LOG(HLV_LOG_WARNING, "Dropped the header '%s' of a message\n",
              std::string(split_once(header, ':').head).c_str());
    }
  }
  ++unanswered;
  if (!nta_outgoing_mcreate(agent, on_response, nullptr, URL_STRING_MAKE(out.route.c_str()),
                            request, TAG_END())) {
    --unanswered;
    // A request that no transaction took is still ours.
    HLV_LOG(HLV_LOG_WARNING, "Unable to send a message to %s\n", out.route.c_str());
    msg_destroy(request);
  }
}

int queue_message(sip_tech tech, hlv_msg& msg, const char* to, const char* from) {
  if (sip_listen_address(tech).empty()) return -1;
  const halves address = split_once(to, ':');
  const auto destination = destination_of(tech, one_line(address.tail.value_or("")));
  if (!destination) {
    HLV_LOG(HLV_LOG_NOTICE, "Unable to send a message to '%s': it has no contact\n", to);
    return -1;
  }
  outgoing out{.tech = tech,
               .route = destination->first,
               .request_uri = one_line(without_brackets(non_empty_or(
                   or_empty(hlv_msg_get_var(&msg, "Request-URI")), destination->second))),
               .from = one_line(from_of(tech, or_empty(from))),
               .content_type = one_line(
                   non_empty_or(or_empty(hlv_msg_get_var(&msg, "Content-Type")), "text/plain")),
               .body = hlv_msg_get_body(&msg)};
  for (const msg_variable& each : msg_variables(msg)) {
    if (!each.outbound || is_stack_header(each.name) || !is_header_token(each.name)) continue;
    out.headers.push_back(each.name + ": " + one_line(each.value));
  }
  return sip_stack_post([out = std::move(out)] { send_now(out); }) ? 0 : -1;
}

int send(sip_tech tech, hlv_msg* msg, const char* to, const char* from) {
  if (!msg || !to) return -1;
  return guarded_or(-1, [&] { return queue_message(tech, *msg, to, from); });
}

int send_pjsip(hlv_msg* msg, const char* to, const char* from) {
  return send(sip_tech::pjsip, msg, to, from);
}

int send_sip(hlv_msg* msg, const char* to, const char* from) {
  return send(sip_tech::sip, msg, to, from);
}

constexpr struct {
  sip_tech tech;
  hlv_msg_tech record;
} technologies[] = {{sip_tech::pjsip, {"pjsip", send_pjsip}}, {sip_tech::sip, {"sip", send_sip}}};

}  // namespace

size_t sip_messages_unanswered() { return unanswered.load(); }

bool sip_register_technologies() {
  for (const auto& each : technologies) {
    if (sip_listen_address(each.tech).empty()) continue;
    if (hlv_msg_tech_register(&each.record) != 0) {
      sip_unregister_technologies();
      return false;
    }
  }
  return true;
}

// A technology that was not registered is refused, which is harmless.
void sip_unregister_technologies() {
  for (const auto& each : technologies) hlv_msg_tech_unregister(&each.record);
}

}  // namespace halvoran
