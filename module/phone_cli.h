// The console commands about the module as a whole. Only the life cycle calls these.
#pragma once

namespace zorbel {

void phone_cli_register();
void phone_cli_unregister();

}  // namespace zorbel
