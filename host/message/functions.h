// The functions and the application through which the dialplan reads, changes and sends the
// message being run. Registered by the message service while it runs.
#pragma once

namespace halvoran {

void register_message_functions();
void unregister_message_functions();

}  // namespace halvoran
