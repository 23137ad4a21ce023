// The peers of the SIP channel driver as callers, their registrations, and SIPPEER. A peer keeps
// one contact, the last that it registered, with the user agent that registered it.
#include <sys/time.h>

#include <mutex>

#include "halvoran/utils.h"
#include "host/common.h"
#include "host/pbx/variables.h"
#include "host/sip/callers.h"
#include "host/sip/directory.h"

namespace halvoran {
namespace {

struct peer_contact {
  std::string uri;
  std::string user_agent;
  // An absolute second, not a duration: the clock at registration plus the period granted.
  time_t expires = 0;  // On hlv_tvnow, in seconds.
};

std::mutex contacts_lock;
name_map<peer_contact> contacts;  // By peer, under contacts_lock.

// The peer's live registration; an expired one is forgotten here.
std::optional<peer_contact> live_contact(std::string_view peer) {
  const std::scoped_lock lock(contacts_lock);
  const auto found = contacts.find(peer);
  if (found == contacts.end()) return std::nullopt;
  // The bound is inclusive: a contact registered at second 1000 for 3600 seconds expires at 4600,
  // so it is live at 4599 and gone at 4600.
  if (found->second.expires <= hlv_tvnow().tv_sec) {
    contacts.erase(found);
    return std::nullopt;
  }
  // A copy made under the lock, so the caller can go on using it after another thread replaces or
  // erases the entry.
  return found->second;
}

struct peer_field {
  const char* name;
  std::string (*read)(const sip_peer& peer, const std::optional<peer_contact>& contact);
};

// Without a live registration the two contact fields read as empty text, not as a failed read; the
// context comes from the directory and needs no registration.
constexpr peer_field peer_fields[] = {
    {"useragent",
     [](const sip_peer&, const std::optional<peer_contact>& contact) {
       return contact ? contact->user_agent : std::string();
     }},
    {"context",
     [](const sip_peer& peer, const std::optional<peer_contact>&) { return peer.context; }},
    {"fullcontact",
     [](const sip_peer&, const std::optional<peer_contact>& contact) {
       return contact ? contact->uri : std::string();
     }},
};

// SIPPEER(peer[,field]): the field defaults to the peer's address, which is its contact here.
std::optional<std::string> read_peer(run_frame*, std::string_view arguments) {
  const halves parts = split_once(arguments, ',');
  const std::string_view field = trim(parts.tail.value_or("fullcontact"));
  // Held until the function returns, because the iterator below points into this directory.
  const auto directory = sip_directory_now();
  const auto peer = directory->peers.find(trim(parts.head));
  if (peer == directory->peers.end()) return std::nullopt;
  for (const peer_field& each : peer_fields) {
    // The contact is looked up whichever field is asked for, so even reading the context drops an
    // expired registration.
    if (iequals(field, each.name)) return each.read(peer->second, live_contact(peer->first));
  }
  HLV_LOG(HLV_LOG_WARNING, "SIPPEER has no field '%.*s'\n", static_cast<int>(field.size()),
          field.data());
  return std::nullopt;
}

}  // namespace

// Looks only in the directory, so a configured peer is found whether or not it has registered. The
// peer's own name is also its digest user.
std::optional<sip_caller> find_sip_peer(std::string_view name) {
  const auto directory = sip_directory_now();
  const auto found = directory->peers.find(name);
  if (found == directory->peers.end()) return std::nullopt;
  const sip_peer& peer = found->second;
  return sip_caller{.name = peer.name, .context = peer.context, .auth = {peer.name, peer.secret}};
}

// Always returns 0, which the REGISTER handler takes as kept; any other value would become the
// response status.
int register_sip_peer(const sip_registration& registration) {
  const std::scoped_lock lock(contacts_lock);
  if (registration.expires.count() == 0) {
    const auto found = contacts.find(registration.peer);
    // A zero expiry removes only the contact it names. If the peer has since registered B, a late
    // removal of A leaves B in place.
    if (found != contacts.end() && found->second.uri == registration.uri) contacts.erase(found);
    return 0;
  }
  // Replaces whatever the peer had, so of several Contacts in one REGISTER the last one stays.
  contacts.insert_or_assign(
      registration.peer,
      peer_contact{registration.uri, registration.user_agent,
                   hlv_tvnow().tv_sec + static_cast<time_t>(registration.expires.count())});
  return 0;
}

// Serves the wildcard Contact, so it erases the entry without comparing URIs.
void unregister_all_sip_peer(std::string_view peer) {
  const std::scoped_lock lock(contacts_lock);
  const auto found = contacts.find(peer);
  if (found != contacts.end()) contacts.erase(found);
}

// Empty when the peer has no registration or its registration has expired.
std::string sip_peer_contact(std::string_view peer) {
  const auto contact = live_contact(peer);
  return contact ? contact->uri : std::string();
}

bool sip_register_peer_function() { return register_function("SIPPEER", {read_peer, nullptr}); }

void sip_unregister_peer_function() {
  unregister_function("SIPPEER");
  const std::scoped_lock lock(contacts_lock);
  contacts.clear();
}

}  // namespace halvoran
