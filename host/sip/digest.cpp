// Challenges and their answers. A nonce is random and remembered until enough newer ones have been
// handed out; an answer to a nonce that is not remembered is challenged again.
#include "host/sip/digest.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sofia-sip/auth_digest.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/sip_status.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "host/common.h"

namespace halvoran {
namespace {

constexpr const char* realm = "halvoran";
// Enough for every peer of a large office to be between its challenge and its answer at once.
constexpr size_t remembered_nonces = 4096;

std::deque<std::string> nonces;  // Newest last. The stack's thread alone.

std::string new_nonce() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  std::string text;
  for (const unsigned char each : bytes) text += format("%02x", each);
  nonces.push_back(text);
  if (nonces.size() > remembered_nonces) nonces.pop_front();
  return text;
}

bool is_ours(const char* nonce) {
  return nonce && std::ranges::find(nonces, std::string_view(nonce)) != nonces.end();
}

void challenge(nta_incoming_t* request) {
  const std::string nonce = new_nonce();
  if (nonce.empty()) {
    nta_incoming_treply(request, SIP_500_INTERNAL_SERVER_ERROR, TAG_END());
    return;
  }
  const std::string header = format(
      "Digest realm=\"%s\", nonce=\"%s\", algorithm=MD5, qop=\"auth\"", realm, nonce.c_str());
  nta_incoming_treply(request, SIP_401_UNAUTHORIZED, SIPTAG_WWW_AUTHENTICATE_STR(header.c_str()),
                      TAG_END());
}

// The Digest credentials of our realm, parsed into `home`; none when absent or malformed.
bool answer_of(su_home_t* home, const sip_t& sip, auth_response_t& answer) {
  for (const sip_authorization_t* each = sip.sip_authorization; each; each = each->au_next) {
    if (!each->au_scheme || strcasecmp(each->au_scheme, "Digest") != 0) continue;
    answer = {};
    answer.ar_size = sizeof answer;
    if (auth_digest_response_get(home, &answer, each->au_params) < 0) continue;
    if (answer.ar_realm && std::string_view(answer.ar_realm) == realm) return true;
  }
  return false;
}

bool answers(const auth_response_t& answer, const sip_t& sip, const credentials& expected) {
  if (!answer.ar_username || !answer.ar_response || !answer.ar_uri ||
      std::strlen(answer.ar_response) != 32 || !answer.ar_md5 || answer.ar_auth_int) {
    return false;
  }
  if (answer.ar_auth && (!answer.ar_cnonce || !answer.ar_nc)) return false;
  auth_response_t copy = answer;
  auth_hexmd5_t ha1 = "";
  auth_hexmd5_t wanted = "";
  if (auth_digest_sessionkey(&copy, ha1, expected.secret.c_str()) < 0 ||
      auth_digest_response(&copy, wanted, ha1, sip.sip_request->rq_method_name, nullptr, 0) < 0) {
    return false;
  }
  return CRYPTO_memcmp(wanted, answer.ar_response, 32) == 0;
}

}  // namespace

bool digest_check(nta_incoming_t* request, const sip_t& sip, const credentials& expected) {
  if (expected.secret.empty()) return true;
  su_home_t home[1] = {SU_HOME_INIT(home)};
  auth_response_t answer{};
  const bool present = answer_of(home, sip, answer);
  if (!present || !is_ours(answer.ar_nonce)) {
    su_home_deinit(home);
    challenge(request);
    return false;
  }
  const bool right_user = or_empty(answer.ar_username) == expected.username;
  const bool proven = right_user && answers(answer, sip, expected);
  su_home_deinit(home);
  if (proven) return true;
  // A wrong answer is not challenged again at once, so a guess costs a round trip more.
  nta_incoming_treply(request, SIP_403_FORBIDDEN, TAG_END());
  return false;
}

}  // namespace halvoran
