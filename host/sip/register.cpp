// REGISTER for both stacks: the From user names the peer, which proves itself by digest where it
// has a secret; each Contact is then kept until its expiry. A request that is refused changes
// nothing, so that a wrong digest cannot move a peer's contact.
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>
#include <sofia-sip/sip_tag.h>

#include <vector>

#include "host/common.h"
#include "host/sip/callers.h"
#include "host/sip/headers.h"
#include "host/sip/stack.h"

namespace halvoran {
namespace {

constexpr std::chrono::seconds default_expiry{3600};
constexpr std::chrono::seconds longest_expiry{86400};

struct registrar {
  int (*keep)(const sip_registration& registration);
  void (*forget_all)(const sip_registration& registration);
};

constexpr registrar registrars[] = {
    {register_pjsip_endpoint,
     [](const sip_registration& each) { unregister_all_pjsip_endpoint(each.peer, each.aor); }},
    {register_sip_peer, [](const sip_registration& each) { unregister_all_sip_peer(each.peer); }},
};

// The Contact's own expiry, else the request's, else the default; never more than a day.
std::optional<std::chrono::seconds> expiry_of(const sip_contact_t& contact, const sip_t& sip) {
  std::optional<int64_t> seconds;
  if (contact.m_expires) {
    seconds = whole_number(contact.m_expires);
    if (!seconds) return std::nullopt;
  } else if (sip.sip_expires) {
    seconds = sip.sip_expires->ex_delta;
  }
  if (!seconds) return default_expiry;
  if (*seconds < 0) return std::nullopt;
  return std::min(std::chrono::seconds(*seconds), longest_expiry);
}

bool is_wildcard(const sip_contact_t& contact) { return contact.m_url->url_type == url_any; }

}  // namespace

int sip_receive_register(sip_tech tech, nta_incoming_t* request, const sip_t& sip) {
  const std::string_view user = sip.sip_from ? or_empty(sip.sip_from->a_url->url_user) : "";
  const auto caller = find_caller(tech, user);
  if (!caller) return 404;
  if (!digest_check(request, sip, caller->auth)) return 0;

  const registrar& kept = registrars[static_cast<int>(tech)];
  const std::string aor = sip.sip_to ? std::string(or_empty(sip.sip_to->a_url->url_user)) : "";
  const std::string user_agent =
      sip.sip_user_agent ? one_line(or_empty(sip.sip_user_agent->g_string)) : std::string();
  // Every Contact is read before any is kept, so that a malformed one changes nothing.
  std::vector<sip_registration> registrations;
  for (const sip_contact_t* contact = sip.sip_contact; contact; contact = contact->m_next) {
    const auto expires = expiry_of(*contact, sip);
    if (!expires) return 400;
    if (is_wildcard(*contact)) {
      if (expires->count() != 0 || sip.sip_contact->m_next) return 400;
      kept.forget_all({.peer = caller->name, .aor = aor});
      return 200;
    }
    const std::string uri = url_text(contact->m_url);
    if (uri.empty()) return 400;
    registrations.push_back({.peer = caller->name,
                             .aor = aor,
                             .uri = one_line(uri),
                             .user_agent = user_agent,
                             .expires = *expires});
  }
  for (const sip_registration& each : registrations) {
    if (const int refusal = kept.keep(each)) return refusal;
  }
  nta_incoming_treply(request, SIP_200_OK, SIPTAG_CONTACT(sip.sip_contact),
                      TAG_IF(sip.sip_expires, SIPTAG_EXPIRES(sip.sip_expires)), TAG_END());
  return 0;
}

}  // namespace halvoran
