// The reader: a thread beside the stack's that turns received MESSAGE requests into host
// messages, so that the stack's thread only parses, routes and answers. It runs its work in the
// order posted, which keeps the messages of a peer in the order they arrived.
#pragma once

#include <functional>

namespace halvoran {

// By the stack's start and stop, around the stack's thread. A stop drops the work not run yet.
void sip_reader_start();
void sip_reader_stop();

// Runs `work` on the reader's thread after the work posted before it. False when the reader is
// not running. Never blocks for longer than a short lock.
bool sip_reader_post(std::function<void()> work);

}  // namespace halvoran
