// Manager clients in the app-server API: requests that wait for a client's answer, their expiry,
// and the module's manager actions. Actions run on manager threads, expiries on the module's
// scheduler thread, queuing on the transaction pool.
#pragma once

#include <memory>
#include <string>

#include "halvoran/module.h"
#include "module/common.h"
#include "module/phone_message/outgoing.h"

namespace zorbel {

// A request forwarded to manager clients, waiting for "KVEXMessageResponse". Its lock guards
// `response` and `sched_id`.
struct phone_hmi_queued_msg {
  std::string request_id;  // The transaction's key; the container's key, ignoring case.
  std::string method;      // As the phone sent it.
  std::string session_id;
  std::unique_ptr<phone_msg_outgoing> response;  // Holds the HTTP prefix; none once answered.
  int sched_id = -1;
};

int phone_hmi_queued_msg_container_initialize();
// Pending requests go with their answers unsent. Harmless when there is no container.
void phone_hmi_queued_msg_container_dispose();

// Links `record` unless another request holds its id: false then, or when there is no container.
bool phone_hmi_queued_msg_link(phone_hmi_queued_msg& record);
void phone_hmi_queued_msg_unlink(phone_hmi_queued_msg& record);
ref<phone_hmi_queued_msg> queued_msg_find(std::string_view request_id);

// The scheduler context with its own thread. -1 when the host refuses it.
int phone_hmi_sched_init();
// Waits for an expiry that is running and forgets the rest.
void phone_hmi_sched_destroy();

// Schedules the expiry of `record` after 300000 ms, holding a reference of its own. The scheduler
// id, or -1 when nothing was scheduled.
int phone_hmi_sched_expiry(const ref<phone_hmi_queued_msg>& record);
// Cancels the expiry of `record` unless it has begun, dropping its reference. Harmless when none is
// pending.
void phone_hmi_sched_cancel(phone_hmi_queued_msg& record);

// The manager actions of the module, registered in the order of their table.
void phone_hmi_register_actions(hlv_module* module);
void phone_hmi_unregister_actions();

}  // namespace zorbel
