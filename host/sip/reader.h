// The reader: a thread beside the stack's that makes received MESSAGE requests host messages and
// queues them, so that the stack's thread only parses, routes and answers. Requests are read in
// the order handed over, which keeps the messages of a peer in the order they came; each then goes
// back to the stack's thread, which answers it and keeps the answer for its retransmissions.
#pragma once

#include <sofia-sip/nta.h>

#include <cstddef>
#include <string>

#include "host/sip/stack.h"

namespace halvoran {

// By the stack's start and stop: started before the stack's thread, stopped while it still runs,
// so that what the reader has read is answered. Requests not read by then are dropped unanswered.
void sip_reader_start();
void sip_reader_stop();

// Stack's thread: hands `request`, a MESSAGE to enter the dialplan at `context`, to the reader,
// with `key`, its record among the answers kept (sip_answer_key). Marks it there as being read.
// When the reader is not running, answers 500 at once. Takes `request` unless it throws, which it
// does only for want of memory and before anything is handed over.
void sip_read_message(sip_tech tech, nta_agent_t* agent, msg_t* request, const std::string& key,
                      std::string context);

// Requests handed over and not yet host messages. Any thread.
size_t sip_messages_being_read();

}  // namespace halvoran
