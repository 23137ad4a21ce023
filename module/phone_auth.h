// Failed authentications, counted per source address so that an operator can see who keeps
// failing. They only report: nothing is refused because of them. Any thread.
#pragma once

#include "support/manager.h"

namespace zorbel {

struct phone_msg_transaction;

// Creates and releases the records. -1 when they cannot be created.
int phone_auth_init();
void phone_auth_unload();

// Counts one incident of the address that the request came from. -1 when none could be recorded.
int phone_auth_issue_alert(const phone_msg_transaction& transaction, const char* reason);

// Forgets the addresses that have had no incident for ten minutes.
void phone_auth_expire_problems();

// The manager actions KVEXShowIncidents and KVEXRemoveIncident, which the module registers with
// its others.
void action_kvex_show_incidents(const support::manager_call& call);
void action_kvex_remove_incident(const support::manager_call& call);

}  // namespace zorbel
