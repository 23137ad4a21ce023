// The message technologies "pjsip" and "sip", which send host messages as SIP MESSAGE requests.
// Main thread.
#pragma once

#include <cstddef>

namespace halvoran {

// Registers the technology of each stack that listens. False, with a line logged, when a name is
// taken.
bool sip_register_technologies();
// Waits for sends under way.
void sip_unregister_technologies();

// MESSAGE requests sent and not yet finally answered, of both stacks. Any thread.
size_t sip_messages_unanswered();

}  // namespace halvoran
