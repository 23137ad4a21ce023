// The expiry of requests that no manager client answers, on the thread of the module's scheduler
// context. The reference that a pending expiry holds lives in `pending`, so that a context
// destroyed with entries not yet due leaves no record behind.
#include <map>
#include <mutex>

#include "api/phone_hmi.h"
#include "halvoran/sched.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

constexpr int expiry_ms = 300000;

std::mutex sched_lock;
hlv_sched_context* context = nullptr;                                // Under sched_lock.
std::map<phone_hmi_queued_msg*, ref<phone_hmi_queued_msg>> pending;  // Under sched_lock.

ref<phone_hmi_queued_msg> take_pending(phone_hmi_queued_msg* record) {
  const std::scoped_lock lock(sched_lock);
  const auto found = pending.find(record);
  if (found == pending.end()) return nullptr;
  ref<phone_hmi_queued_msg> taken = std::move(found->second);
  pending.erase(found);
  return taken;
}

int sched_expire_queued(void* data) {
  const ref<phone_hmi_queued_msg> record = guarded_or(ref<phone_hmi_queued_msg>(), [&] {
    return take_pending(static_cast<phone_hmi_queued_msg*>(data));
  });
  if (!record) return 0;
  KVEX_LOG("No response to request (%s), expired.\n", record->request_id.c_str());
  // The last reference goes with `record`, and the unsent answer with it.
  guarded([&] { phone_hmi_queued_msg_unlink(*record); });
  return 0;
}

}  // namespace

int phone_hmi_sched_init() {
  hlv_sched_context* const created = hlv_sched_context_create();
  if (!created) return -1;
  if (hlv_sched_start_thread(created) != 0) {
    hlv_sched_context_destroy(created);
    return -1;
  }
  const std::scoped_lock lock(sched_lock);
  context = created;
  return 0;
}

void phone_hmi_sched_destroy() {
  hlv_sched_context* stopping;
  {
    const std::scoped_lock lock(sched_lock);
    stopping = std::exchange(context, nullptr);
  }
  // Not under sched_lock: an expiry under way takes it.
  if (stopping) hlv_sched_context_destroy(stopping);
  std::map<phone_hmi_queued_msg*, ref<phone_hmi_queued_msg>> forgotten;
  const std::scoped_lock lock(sched_lock);
  forgotten.swap(pending);
}

int phone_hmi_sched_expiry(const ref<phone_hmi_queued_msg>& record) {
  if (!record) return -1;
  const std::scoped_lock lock(sched_lock);
  if (!context) return -1;
  // Entered before the entry can run, which needs sched_lock to find it.
  const auto [entry, added] = pending.emplace(record.get(), record);
  if (!added) return -1;
  const int id = hlv_sched_add(context, expiry_ms, sched_expire_queued, record.get());
  if (id == -1) pending.erase(entry);
  return id;
}

void phone_hmi_sched_cancel(phone_hmi_queued_msg& record) {
  ref<phone_hmi_queued_msg> dropped;
  const std::scoped_lock lock(sched_lock);
  const auto found = pending.find(&record);
  if (found == pending.end()) return;
  // Without a context the unload drops the reference; with -1 the expiry has begun and drops it.
  if (!context || hlv_sched_del(context, record.sched_id) != 0) return;
  dropped = std::move(found->second);
  pending.erase(found);
}

}  // namespace zorbel
