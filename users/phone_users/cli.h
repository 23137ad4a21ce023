// The console commands that show the configuration objects: phones, lines, alerts, networks,
// applications, firmware options, presence choices, tokens and multicast pages. The phone
// configuration's load registers them and its unload removes them; the handlers run on host
// console threads, beside passes, and take only the locks of the objects that they print.
#pragma once

namespace zorbel {

// Registers the commands with the module's handle. A second call without an unregister in between
// does nothing.
void phone_users_cli_register();

// Removes the commands, waiting for the calls under way. Harmless when none are registered.
void phone_users_cli_unregister();

}  // namespace zorbel
