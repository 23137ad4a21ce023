// The PJSIP stack's object store as the host's own families see it: the endpoints, auths and AORs
// of pjsip.conf, and the contacts that registrations add to AORs. Any thread may call these; none
// of them waits for an observer. What changes is told to the observers later, on the store's own
// thread (host/sip/store/observers.cpp), after the change has taken effect.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvoran/res_pjsip.h"
#include "halvoran/sorcery.h"
#include "support/object.h"

namespace halvoran {

// The fields of an object in the order in which they were first set.
using sorcery_fields = std::vector<std::pair<std::string, std::string>>;

// An object of the store: an "endpoint", "auth", "aor" or "contact". A ho2 object. Once stored it
// never changes; one made by hlv_sorcery_alloc may, through hlv_sorcery_objectset_apply, while
// other threads read it, so fields are read through these accessors only.
class sorcery_object {
 public:
  sorcery_object(std::string type, std::string id, int64_t expires_us = 0)
      : type_(std::move(type)), id_(std::move(id)), expires_us_(expires_us) {}

  const std::string& type() const { return type_; }
  const std::string& id() const { return id_; }
  // A contact's expiry in microseconds on hlv_tvnow; 0 for an object that does not lapse.
  int64_t expires_us() const { return expires_us_; }
  bool lapsed(int64_t now_us) const { return expires_us_ != 0 && expires_us_ <= now_us; }

  // The value of a field, exactly as named; empty when there is none.
  std::string field(std::string_view name) const;
  sorcery_fields fields() const;
  // Adds the field, or replaces its value. False once the object is stored.
  bool set_field(std::string_view name, std::string_view value);

  // Marks the object as stored, after which set_field refuses.
  void seal();

 private:
  const std::string type_;
  const std::string id_;
  const int64_t expires_us_;
  mutable std::mutex lock_;
  sorcery_fields fields_;  // Under lock_.
  bool sealed_ = false;    // Under lock_.
};

}  // namespace halvoran

// An "endpoint" object, which endpoint identifiers hand back.
struct hlv_sip_endpoint : halvoran::sorcery_object {
  using sorcery_object::sorcery_object;

  // "context", or "default" when it is empty.
  std::string context() const;
};

namespace halvoran {

// Boot and shutdown, from the SIP service on the main thread. Start reads pjsip.conf, fires
// "loaded" for each type and starts the store's thread; stop drops every object, contacts too,
// after the observers have been told what was already queued.
bool sip_store_start();
void sip_store_stop();

// For "config reload": reads pjsip.conf again and tells the observers, type by type (auth, aor,
// endpoint), what was created, updated or deleted, then "loaded" for that type. A malformed file
// changes nothing and fires nothing; the loader has named its line. Contacts are kept.
void sip_store_reload();

// A stored object by type and id, ignoring case in the id, or none. Constant time.
support::ref<sorcery_object> sip_store_find(std::string_view type, std::string_view id);

// The endpoint of that name, ignoring case, or none.
support::ref<hlv_sip_endpoint> sip_find_endpoint(std::string_view name);

// What registration needs of an endpoint: its context and the first item of its "auth", with that
// auth's username and password, and the AORs it names. None when there is no such endpoint.
struct sip_endpoint_view {
  std::string name;
  std::string context;
  std::string auth;      // The auth's id; empty when the endpoint names none or it does not exist.
  std::string username;  // The auth's "username".
  std::string password;  // Empty: the endpoint is not challenged.
  std::vector<std::string> aors;  // In the order of "aors"; each an AOR that exists.
};
std::optional<sip_endpoint_view> sip_endpoint_lookup(std::string_view name);

// A contact that a REGISTER binds to an AOR. It lives until `expires` on hlv_tvnow.
struct sip_binding {
  std::string aor;         // An AOR of the store.
  std::string uri;         // The Contact's URI without angle brackets, e.g. "sip:alice@host:port".
  std::string user_agent;  // The User-Agent header, or empty.
  std::chrono::seconds expires{0};  // From now; zero removes the contact.
};

enum class sip_binding_result {
  created,    // A new contact; "created" is fired.
  updated,    // That AOR already had that URI: new expiry and user agent; "updated" is fired.
  removed,    // Expiry zero for a contact that was there; "deleted" is fired.
  no_aor,     // No such AOR: nothing was stored; answer 404.
  no_contact  // Expiry zero for a URI that the AOR does not have: nothing changed.
};

// Adds, refreshes or removes one contact. The contact's id is the AOR's name, ";@" and a hash of
// the URI, so that the same URI always names the same contact. Expired contacts are removed (and
// "deleted" fired) by the store's thread when the clock passes their expiry; until then lookups
// already leave them out.
sip_binding_result sip_store_bind(const sip_binding& binding);

// Removes every contact of an AOR, as a REGISTER with "Contact: *" and expiry zero does.
void sip_store_unbind_all(std::string_view aor);

// Where a message or call to the endpoint `name` goes: the URI of the contact registered last to
// the first of its AORs that has one (the AOR of its own name when it names none); empty when
// there is none.
std::string sip_endpoint_contact(std::string_view name);

}  // namespace halvoran
