// What a stack answered to the MESSAGE requests that it answers without keeping a transaction:
// their final statuses, kept as long as a transaction would be, so that a retransmission gets the
// same answer again instead of being taken for a new request. A record is a few dozen bytes where
// a transaction holds the request and its answer whole. Stack's thread only.
#pragma once

#include <sofia-sip/sip.h>

#include <optional>
#include <string>

#include "host/sip/stack.h"

namespace halvoran {

// The status of a request that is still being read, whose answer is yet to come.
constexpr int sip_being_read = 0;

// What a request and its retransmissions share, naming its record.
std::string sip_answer_key(const sip_t& sip);

// The status that `tech` answered to the request of `key` or an earlier copy of it; none when it
// is new.
std::optional<int> sip_answered_before(sip_tech tech, const std::string& key);

// Keeps `status` as the answer of `tech` to the request of `key`, in place of any kept before.
// The oldest records go once they are as old as a finished transaction gets, or when there are too
// many.
void sip_keep_answer(sip_tech tech, const std::string& key, int status);

// Sets the status of a record that is kept; nothing when it has gone. Allocates nothing.
void sip_change_answer(sip_tech tech, const std::string& key, int status) noexcept;

}  // namespace halvoran
