// Keeping the phone module's lines in step with the PJSIP stack: a line named like an endpoint
// takes its technology, context, caller id, first auth's credentials and mailbox from the stack's
// objects, and a phone's last address follows its registered contact. The companion never makes
// or removes a line; it fills those the phone module made.
//
// The configuration handler runs inside the phone module's pass and under its handler list's lock.
// The observers run on the store's thread, at the same time as a pass or as each other: each change
// of a line happens under the line's own lock.
#pragma once

#include "halvoran/sorcery.h"
#include "pjsip/common.h"

namespace companion {

// Syncs every line that has an endpoint, in each pass.
extern kvex_config_handler lines_config_handler;

// What the store reports of each type.
extern const hlv_sorcery_observer endpoint_observer;
extern const hlv_sorcery_observer contact_observer;
extern const hlv_sorcery_observer aor_observer;
extern const hlv_sorcery_observer auth_observer;

}  // namespace companion
