// The addresses from which peers last sent over TCP, for each stack, so that a message to
// "address:port" goes back on the connection that the peer opened rather than over UDP. Any
// thread.
#pragma once

#include <string_view>

#include "host/sip/stack.h"

namespace halvoran {

// `address` is "address:port" as the peer's message came from it. A message over UDP from the
// same address and port forgets it.
void tcp_peer_note(sip_tech tech, std::string_view address, bool tcp);
bool tcp_peer_known(sip_tech tech, std::string_view address);

}  // namespace halvoran
