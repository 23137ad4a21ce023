// Who sends a REGISTER or an INVITE, and where a registration puts its contact: the peers of the
// SIP channel driver (peers.cpp) and the endpoints of the PJSIP stack (endpoints.cpp). Both are
// found by the From user alone; no endpoint identifier is asked, so that a header cannot stand in
// for a peer. Any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/sip/digest.h"
#include "host/sip/stack.h"

namespace halvoran {

struct sip_caller {
  std::string name;  // As configured: the channel's peer.
  std::string context;
  credentials auth;
};

// The peer or endpoint of that name, ignoring case; none when there is no such one.
std::optional<sip_caller> find_caller(sip_tech tech, std::string_view name);
std::optional<sip_caller> find_sip_peer(std::string_view name);
std::optional<sip_caller> find_pjsip_endpoint(std::string_view name);

// One Contact of a REGISTER.
struct sip_registration {
  std::string peer;                 // The caller's name.
  std::string aor;                  // The To user, which names the PJSIP AOR.
  std::string uri;                  // Without angle brackets.
  std::string user_agent;           // Empty when the request has none.
  std::chrono::seconds expires{0};  // Zero removes the contact.
};

// Status to answer the REGISTER with when it cannot be kept; 0 when it was kept.
int register_sip_peer(const sip_registration& registration);
int register_pjsip_endpoint(const sip_registration& registration);
// "Contact: *" with expiry zero.
void unregister_all_sip_peer(std::string_view peer);
void unregister_all_pjsip_endpoint(std::string_view peer, std::string_view aor);

// The URI that messages and calls to a peer of the SIP channel driver reach; empty while it has
// no live registration.
std::string sip_peer_contact(std::string_view peer);

// SIPPEER(peer,field) for the dialplan. Registered with the SIP service.
bool sip_register_peer_function();
void sip_unregister_peer_function();

}  // namespace halvoran
