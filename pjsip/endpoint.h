// The module endpoint: one anonymous PJSIP endpoint to which the companion attributes every request
// that a phone sends, so that a phone needs no endpoint of its own. Its only setting is the
// context, which follows `pjsip_message_context` of the phone module's settings so that phones'
// MESSAGE requests reach the phone module's routing.
//
// Load and unload run on the host's module-loading thread; the identifier on the stack's thread;
// the hook on the thread that loads the phone module's settings.
#pragma once

#include "halvoran/config.h"
#include "halvoran/res_pjsip.h"
#include "pjsip/common.h"
#include "support/config.h"

namespace companion {

inline constexpr char config_hook_name[] = "kvex_pjsip_hook";

// The identifier that claims requests carrying the phone header.
extern const hlv_sip_endpoint_identifier endpoint_identifier;

// Makes the module endpoint and holds it until endpoint_release. False when the store made none.
bool endpoint_create();
void endpoint_release();

// Gives the module endpoint the context that "general" of the phone module's settings names, or
// "kvex_pjsip_message_context" when it names none.
void set_endpoint_context(const config& settings);

// The hook's callback: runs whenever the phone module loads its settings, which it owns.
int pjsip_config_hook_cb(hlv_config* settings);

}  // namespace companion
