// The peers that the tests of calls share: alice of the SIP channel driver and bob of the PJSIP
// stack, each with a secret of its own.
#pragma once

namespace two_peers {

constexpr const char* sip_conf = "[alice]\nsecret = alice-secret\n";
constexpr const char* pjsip_conf = R"(
[bob]
type = endpoint
auth = bob-auth
aors = bob

[bob-auth]
type = auth
username = bob
password = bob-secret

[bob]
type = aor
)";

}  // namespace two_peers
