// The store's own thread, which tells observers of each change in the order the changes were made,
// and lets contacts lapse when the clock passes their expiry.
#pragma once

#include <cstdint>
#include <string>

#include "host/sip/store/store.h"

namespace halvoran {

enum class store_change { created, updated, deleted, loaded };

// Any thread, with or without the tables' lock: queues a call of the observers of `type`.
// `object` is null for "loaded". Dropped while the thread does not run.
void store_post(store_change change, const std::string& type, support::ref<sorcery_object> object);

// Any thread but the store's: waits until every change queued before the call has been told.
void store_settle();

// Any thread: asks the thread to remove the contacts that have lapsed, now and at the next expiry.
void store_wake();

// Main thread. Stop delivers what was queued before it, then joins.
bool store_thread_start();
void store_thread_stop();

// Microseconds on hlv_tvnow.
int64_t store_now_us();

}  // namespace halvoran
