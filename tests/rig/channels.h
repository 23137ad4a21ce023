// The host's channels as the tests of calls find them, and the INFO that makes a SIPp scenario of
// tests/host/sipp/ hang up. Any thread of a test while the host runs.
#pragma once

#include <string>
#include <vector>

#include "halvoran/channel.h"
#include "support/object.h"

namespace rig {

// The channels whose names begin with `prefix`, each held, in the host's order.
std::vector<support::ref<hlv_channel>> channels_named(const std::string& prefix);

// The first channel whose name begins with `prefix`, held; null when there is none.
support::ref<hlv_channel> channel_named(const std::string& prefix);

// Sends an INFO in the channel's call from the SIP stack's thread. False when the channel has no
// call or the INFO did not go.
bool send_info(const hlv_channel& channel);

}  // namespace rig
