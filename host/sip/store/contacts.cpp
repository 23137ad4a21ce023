// The contacts that registrations bind to AORs, and their expiry on the host's clock.
#include <algorithm>
#include <cinttypes>

#include "host/common.h"
#include "host/sip/store/observers.h"
#include "host/sip/store/store.h"
#include "host/sip/store/tables.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

// FNV-1a: the same URI gives the same id whatever else the REGISTER says.
std::string contact_id(std::string_view aor, std::string_view uri) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char each : uri) hash = (hash ^ each) * 1099511628211ull;
  return format("%.*s;@%016" PRIx64, static_cast<int>(aor.size()), aor.data(), hash);
}

// The rest is under tables_lock.

void unlink_contact(const ref<sorcery_object>& contact) {
  tables.contacts.erase(contact->id());
  const auto of_aor = tables.contacts_by_aor.find(split_once(contact->id(), ';').head);
  if (of_aor == tables.contacts_by_aor.end()) return;
  std::erase(of_aor->second, contact);
  if (of_aor->second.empty()) tables.contacts_by_aor.erase(of_aor);
}

void link_contact(std::string_view aor, ref<sorcery_object> contact) {
  tables.contacts.insert_or_assign(contact->id(), contact);
  tables.contacts_by_aor[std::string(aor)].push_back(std::move(contact));
}

ref<sorcery_object> make_contact(const std::string& id, const sip_binding& binding,
                                 int64_t expires_us) {
  auto contact = make_object<sorcery_object>("contact", id, expires_us);
  contact->set_field("uri", binding.uri);
  contact->set_field("user_agent", binding.user_agent);
  contact->set_field("expiration_time", format("%" PRId64, expires_us / 1000000));
  contact->seal();
  return contact;
}

// The live contacts of an AOR, oldest first.
std::vector<ref<sorcery_object>> live_contacts(std::string_view aor) {
  const int64_t now = store_now_us();
  std::vector<ref<sorcery_object>> live;
  const std::scoped_lock lock(tables_lock);
  const auto found = tables.contacts_by_aor.find(aor);
  if (found == tables.contacts_by_aor.end()) return live;
  std::ranges::copy_if(found->second, std::back_inserter(live),
                       [&](const auto& each) { return !each->lapsed(now); });
  return live;
}

}  // namespace

namespace halvoran {

sip_binding_result sip_store_bind(const sip_binding& binding) {
  const int64_t now = store_now_us();
  const std::scoped_lock lock(tables_lock);
  const auto aor = tables.aors.find(binding.aor);
  if (aor == tables.aors.end()) return sip_binding_result::no_aor;
  const std::string& aor_name = aor->second->id();
  const std::string id = contact_id(aor_name, binding.uri);
  const auto found = tables.contacts.find(id);
  ref<sorcery_object> previous = found == tables.contacts.end() ? nullptr : found->second;
  if (previous) unlink_contact(previous);
  // One that lapsed is gone for the observers, even when the sweep has not said so yet.
  if (previous && previous->lapsed(now)) {
    store_post(store_change::deleted, "contact", previous);
    previous = nullptr;
  }
  if (binding.expires.count() <= 0) {
    if (!previous) return sip_binding_result::no_contact;
    store_post(store_change::deleted, "contact", previous);
    return sip_binding_result::removed;
  }
  const int64_t expires_us = now + binding.expires.count() * 1000000;
  ref<sorcery_object> contact = make_contact(id, binding, expires_us);
  link_contact(aor_name, contact);
  store_post(previous ? store_change::updated : store_change::created, "contact",
             std::move(contact));
  store_wake();
  return previous ? sip_binding_result::updated : sip_binding_result::created;
}

void sip_store_unbind_all(std::string_view aor) {
  const std::scoped_lock lock(tables_lock);
  const auto found = tables.contacts_by_aor.find(aor);
  if (found == tables.contacts_by_aor.end()) return;
  const std::vector<ref<sorcery_object>> removed = std::move(found->second);
  tables.contacts_by_aor.erase(found);
  for (const auto& each : removed) {
    tables.contacts.erase(each->id());
    store_post(store_change::deleted, "contact", each);
  }
}

int64_t contacts_sweep(int64_t now_us) {
  int64_t next = 0;
  const std::scoped_lock lock(tables_lock);
  std::vector<ref<sorcery_object>> lapsed;
  for (const auto& [id, contact] : tables.contacts) {
    if (contact->lapsed(now_us)) {
      lapsed.push_back(contact);
    } else if (next == 0 || contact->expires_us() < next) {
      next = contact->expires_us();
    }
  }
  for (const auto& each : lapsed) {
    unlink_contact(each);
    store_post(store_change::deleted, "contact", each);
  }
  return next;
}

void contacts_clear() {
  store_tables dropped;
  const std::scoped_lock lock(tables_lock);
  std::swap(dropped.contacts, tables.contacts);
  std::swap(dropped.contacts_by_aor, tables.contacts_by_aor);
}

std::string sip_endpoint_contact(std::string_view name) {
  const ref<hlv_sip_endpoint> endpoint = sip_find_endpoint(name);
  if (!endpoint) return {};
  const std::string named = endpoint->field("aors");
  std::vector<std::string_view> aors = list_items(named);
  if (aors.empty()) aors.push_back(endpoint->id());
  for (const std::string_view each : aors) {
    const std::vector<ref<sorcery_object>> live = live_contacts(each);
    if (!live.empty()) return live.back()->field("uri");
  }
  return {};
}

}  // namespace halvoran

void hlv_sip_for_each_contact(const void* aor, int (*visit)(void* contact, void* data),
                              void* data) {
  if (!aor || !visit) return;
  guarded([&] {
    const auto& owner = *static_cast<const sorcery_object*>(aor);
    for (const auto& each : live_contacts(owner.id())) {
      if (visit(each.get(), data) != 0) return;
    }
  });
}
