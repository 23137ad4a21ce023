// The requests that wait for a manager client's answer, keyed by the transaction's key ignoring
// case. The container holds one reference to each; a pending expiry holds another.
#include "api/phone_hmi.h"
#include "support/container.h"

namespace zorbel {
namespace {

constexpr unsigned queued_buckets = 257;

container<phone_hmi_queued_msg, &phone_hmi_queued_msg::request_id> queued;

}  // namespace

int phone_hmi_queued_msg_container_initialize() {
  queued.create(queued_buckets);
  return queued.get() ? 0 : -1;
}

void phone_hmi_queued_msg_container_dispose() { queued.release(); }

bool phone_hmi_queued_msg_link(phone_hmi_queued_msg& record) {
  const ref<phone_hmi_queued_msg> holder = queued.link_unique(record);
  return holder.get() == &record;
}

void phone_hmi_queued_msg_unlink(phone_hmi_queued_msg& record) { queued.unlink(record); }

ref<phone_hmi_queued_msg> queued_msg_find(std::string_view request_id) {
  return queued.find(request_id);
}

}  // namespace zorbel
