// The endpoint identifiers that modules register with the PJSIP stack, and the view of a request
// that they are given. Identifiers are asked on the stack's thread.
#pragma once

#include <sofia-sip/sip.h>

#include "host/sip/directory.h"

// What an identifier sees of a received request.
struct pjsip_msg {
  const sip_t* sip;
};

namespace halvoran {

// Stack's thread: the endpoint that the first identifier to claim `sip` returns, asked in the
// order registered; none when every one leaves it.
support::ref<hlv_sip_endpoint> identify_endpoint(const sip_t& sip);

}  // namespace halvoran
