// The endpoints of the PJSIP stack as callers, and their registrations, which the object store
// keeps as contacts of their AORs.
#include <algorithm>

#include "host/common.h"
#include "host/sip/callers.h"
#include "host/sip/store/store.h"

namespace halvoran {
namespace {

// The AOR that a REGISTER names by its To user must be one of the endpoint's; an endpoint that
// names none registers to the AOR of its own name.
std::optional<std::string> aor_of(const sip_endpoint_view& endpoint, std::string_view wanted) {
  if (endpoint.aors.empty()) {
    if (iequals(wanted, endpoint.name)) return endpoint.name;
    return std::nullopt;
  }
  const auto found = std::ranges::find_if(
      endpoint.aors, [&](const std::string& each) { return iequals(each, wanted); });
  if (found == endpoint.aors.end()) return std::nullopt;
  return *found;
}

}  // namespace

std::optional<sip_caller> find_pjsip_endpoint(std::string_view name) {
  const auto endpoint = sip_endpoint_lookup(name);
  if (!endpoint) return std::nullopt;
  return sip_caller{.name = endpoint->name,
                    .context = endpoint->context,
                    .auth = {non_empty_or(endpoint->username, endpoint->name), endpoint->password}};
}

int register_pjsip_endpoint(const sip_registration& registration) {
  const auto endpoint = sip_endpoint_lookup(registration.peer);
  if (!endpoint) return 404;
  const auto aor = aor_of(*endpoint, registration.aor);
  if (!aor) return 404;
  const sip_binding_result result = sip_store_bind({.aor = *aor,
                                                    .uri = registration.uri,
                                                    .user_agent = registration.user_agent,
                                                    .expires = registration.expires});
  return result == sip_binding_result::no_aor ? 404 : 0;
}

void unregister_all_pjsip_endpoint(std::string_view peer, std::string_view wanted) {
  const auto endpoint = sip_endpoint_lookup(peer);
  if (!endpoint) return;
  if (const auto aor = aor_of(*endpoint, wanted)) sip_store_unbind_all(*aor);
}

std::optional<sip_caller> find_caller(sip_tech tech, std::string_view name) {
  return tech == sip_tech::pjsip ? find_pjsip_endpoint(name) : find_sip_peer(name);
}

}  // namespace halvoran
