// The console commands of the phone configuration: the show commands of phones, lines,
// applications, networks and the small kinds. The configuration's load registers them and its
// unload removes them; nothing else calls these.
#pragma once

namespace zorbel {

// Registers the table with the module's handle; a second call replaces the first.
void phone_users_cli_register();
// Waits for the commands under way. Harmless when nothing is registered.
void phone_users_cli_unregister();

}  // namespace zorbel
