// The objects of the store, shared by the files of host/sip/store. Each access holds tables_lock
// for a few lookups only: never while an observer or a visitor runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "host/sip/store/store.h"
#include "support/text.h"

namespace halvoran {

using object_map = support::name_map<support::ref<sorcery_object>>;

struct store_tables {
  object_map endpoints;
  object_map auths;
  object_map aors;
  object_map contacts;  // By id, including those that have lapsed but are not swept yet.
  support::name_map<std::vector<support::ref<sorcery_object>>> contacts_by_aor;  // Oldest first.
};

extern std::mutex tables_lock;
extern store_tables tables;  // Under tables_lock.

// The table of a type, ignoring case; null for a type the store does not keep. Under tables_lock.
object_map* table_of(std::string_view type);

// The items of a comma-separated list, trimmed, empty ones left out.
std::vector<std::string_view> list_items(std::string_view list);

// Store's thread: removes the contacts that have lapsed by `now_us`, telling the observers, and
// returns the next expiry, or 0 when no contact lapses.
int64_t contacts_sweep(int64_t now_us);

// Main thread, from sip_store_stop: forgets every contact without telling anyone.
void contacts_clear();

}  // namespace halvoran
