// Digest authentication of REGISTER and INVITE for both stacks. The stack's thread alone calls
// these, so the nonces that it has handed out need no lock.
#pragma once

#include <sofia-sip/nta.h>

#include <string>

namespace halvoran {

// What a peer must prove: an empty secret lets every request through.
struct credentials {
  std::string username;
  std::string secret;
};

// True when `sip` carries an Authorization that answers a nonce of ours with `expected`.
// Otherwise, when a secret is set, the request is answered 401 with a fresh challenge (or 403
// for a well-formed answer with the wrong user) and false is returned.
bool digest_check(nta_incoming_t* request, const sip_t& sip, const credentials& expected);

}  // namespace halvoran
