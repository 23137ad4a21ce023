// The message technologies "pjsip" and "sip", which send host messages as SIP MESSAGE requests.
// Main thread.
#pragma once

namespace halvoran {

// Registers the technology of each stack that listens. False, with a line logged, when a name is
// taken.
bool sip_register_technologies();
// Waits for sends under way.
void sip_unregister_technologies();

}  // namespace halvoran
