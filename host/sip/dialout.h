// Calls that the host places to a peer of either stack: an INVITE to the peer's registered
// contact, with the headers that the dialplan gave the channel, answered or not, and ended with
// CANCEL or BYE. Any thread; the stack's side runs on the stack's thread.
#pragma once

#include <string_view>

#include "host/channel/channels.h"
#include "host/sip/stack.h"
#include "support/object.h"

namespace halvoran {

// The channel of a new call to the peer or endpoint `name`, not placed yet; null when there is
// no such one, or it has no live registration.
support::ref<hlv_channel> dialout_prepare(sip_tech tech, std::string_view name);

// Sends the INVITE. The channel rings at the first provisional answer, is up once answered (and
// acknowledged), and is hung up by a refusal, a time-out or a BYE; each change notifies the
// channel. False when the call has ended or the stack does not run.
bool dialout_invite(hlv_channel& channel);

// Ends the call: CANCEL while it rings, BYE once it is up. Returns once that is sent.
void dialout_hangup(hlv_channel& channel);

// PJSIP_HEADER(add,Name) for the dialplan. Registered with the SIP service.
bool sip_register_header_function();
void sip_unregister_header_function();

}  // namespace halvoran
