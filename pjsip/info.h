// INFO requests inside PJSIP calls, which the phone module sends to phones in a call, and the
// predicate that tells whether a PJSIP endpoint is one of the maker's phones.
//
// A send runs on the thread that asked the phone module, and waits while the request is built and
// sent on the session's serializer, as in-dialog requests must be. The predicate runs on its
// caller's thread and only reads the store.
#pragma once

#include "pjsip/common.h"

namespace companion {

// The phone module's sender for "PJSIP" channels.
extern kvex_info_handler pjsip_info_handler;

// 1 when a contact of one of the endpoint's AORs shows the maker in its user agent, else 0.
int pjsip_endpoint_is_zphone(const char* endpoint);

}  // namespace companion
