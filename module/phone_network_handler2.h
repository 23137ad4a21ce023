// The module's transport over the host's text messages: the technology "zorbel_phone" to which the
// dialplan sends phones' messages, a read queue that hands them one at a time, in arrival order, to
// the module's reading thread, and the way out for messages to phones.
//
// Host threads deliver; only one thread reads; any thread writes.
#pragma once

#include "halvoran/message.h"
#include "support/object.h"

namespace zorbel {

// Registers the technology and opens the wake-up pipe. -1 when either fails, with nothing left.
int phone_network_handler2_init();

// Unregisters the technology and releases every message still queued, unread.
void phone_network_handler2_destroy();

// The oldest message received, waiting at most `timeout_ms` for one; none after the time-out.
support::ref<hlv_msg> phone_network_handler2_read_msg(int timeout_ms);

// Makes phone_network_handler2_read_msg return at once, with or without a message, so that the
// reading thread sees that it is to stop.
void phone_network_handler2_wake();

// Hands a message whose context, extension, variables and body are set to the host, which routes
// it through the dialplan. The host takes it over whatever the result.
int phone_network_handler2_write_msg(support::ref<hlv_msg> message);

}  // namespace zorbel
