// The first of the host's channels by name, as the tests of calls find it, and the INFO that makes
// a SIPp scenario of tests/host/sipp/ hang up. Any thread of a test while the host runs.
#pragma once

#include <string>

#include "halvoran/channel.h"
#include "support/object.h"

namespace rig {

// The first channel whose name begins with `prefix`, held; null when there is none.
support::ref<hlv_channel> channel_named(const std::string& prefix);

// Sends an INFO in the channel's call from the SIP stack's thread. False when the channel has no
// call or the INFO did not go.
bool send_info(const hlv_channel& channel);

}  // namespace rig
