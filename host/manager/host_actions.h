// The host's own manager actions, which each of its services registers as one table at its start
// and unregisters at its stop. Any thread.
#pragma once

#include <span>

#include "halvoran/manager.h"

namespace halvoran::manager {

struct host_action {
  const char* name;
  hlvman_action_fn* handler;
};

// Registers each of `actions` in order, as actions of no module. When one cannot be, logs which,
// unregisters those registered before it and returns false: a name that was taken stays its
// owner's.
bool register_actions(std::span<const host_action> actions);

// Unregisters each of `actions`, each once its calls under way have ended.
void unregister_actions(std::span<const host_action> actions);

}  // namespace halvoran::manager
