// The module's own message topic "kvex", onto which the host's parking topic is forwarded, and the
// router on it that tells phones where the calls that they parked went. Only the method frame
// calls these, at load and at cleanup.
#pragma once

namespace zorbel {

// 0, or -1 with nothing left behind when a part cannot be made.
int parked_call_route_start();
// Stops the forwarding, then waits for the router's thread; no route runs once it has returned.
// Harmless when nothing was started.
void parked_call_route_stop();

}  // namespace zorbel
