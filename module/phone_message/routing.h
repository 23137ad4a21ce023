// The two extensions through which the dialplan carries messages from phones to the module, and
// from the module to phones. Any thread.
#pragma once

#include <string>

namespace zorbel {

// Adds both to `context`, replacing what is there. `tech` is "sip" or "pjsip".
int msg_build_dialplan_routing(const std::string& context, const char* tech);

// Removes them again. Does nothing when there is no such context.
void msg_destroy_dialplan_routing(const std::string& context);

}  // namespace zorbel
