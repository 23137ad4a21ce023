// Phone sessions: what a handshake leaves behind, and what every later request of the phone names.
// Sessions are ho2 objects in one module-wide container, keyed by id ignoring case. Any thread; a
// session's own lock guards its state, its response URI, user agent and activity time, and its
// cipher while it sends or decrypts.
#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <string>
#include <vector>

#include "module/common.h"
#include "module/phone_crypto.h"

namespace zorbel {

struct phone_msg_outgoing;

struct phone_msg_session {
  phone_crypto_ctx crypto;
  std::string id;           // At most 127 characters.
  std::string contact;      // The phone's contact URI.
  std::string mac;          // Empty when the handshake gave none.
  std::string user_agent;   // The reader fills an empty one from the next request.
  std::string client_cert;  // PEM, as received.
  handle<X509, X509_free> certificate;
  unsigned auth_flags = 0;
  bool authenticated = false;
  bool inactive = false;
  bool configured = false;
  bool unstored = false;  // A change that the store's record does not hold yet.
  time_t created = 0;
  time_t last_activity = 0;
  std::string response_uri;
};

// What a new session is made of. An empty `id` asks for a generated one.
struct session_request {
  std::string mac;
  std::string contact;
  std::string response_uri;
  std::string client_cert;
  std::string id;
  const char* user_agent = nullptr;  // Null when the phone sent none.
};

// Creates the session after its certificate has verified against the trust certificate, and links
// it. None on any failure, which is logged.
ref<phone_msg_session> phone_msg_session_alloc(const session_request& request);

// By id, ignoring case; the first 127 characters count.
ref<phone_msg_session> phone_msg_session_find(std::string_view id);

// Every session now, in the order created.
std::vector<ref<phone_msg_session>> phone_msg_sessions();

// Those whose MAC is `mac`, ignoring case. Constant time in the number of sessions.
std::vector<ref<phone_msg_session>> phone_msg_sessions_with_mac(std::string_view mac);

// Chooses the session's 40-byte common pass and puts it, encrypted to the phone's public key and
// base64-coded, into the outgoing message's password. -1 when the certificate has no usable RSA
// key, the key is larger than 4096 bits, or the encryption or the random draw fails.
int phone_msg_set_common_password(phone_msg_outgoing* outgoing, phone_msg_session& session);

// Tells the phone what its token and user-list requests must carry.
void phone_msg_set_auth_requirements(phone_msg_outgoing& outgoing, unsigned flags);

// State changes. Each takes the session's lock and persists the session as its store requires;
// marking a session authenticated again writes its record only when it changes or is behind.
void phone_msg_session_mark_authenticated(phone_msg_session* session,
                                          const std::string& response_uri);
void phone_msg_session_mark_inactive(phone_msg_session* session);
// Ends the session: its store record goes, and it leaves the container.
void phone_msg_session_invalidate(ref<phone_msg_session> session);

// Removes the sessions idle too long: authenticated and inactive after 59 seconds, never
// authenticated after 119. An authenticated, active session stays.
void prune_inactive(time_t now);

// The flags that new sessions copy.
void phone_msg_set_global_auth_flags(unsigned flags);

// The certificate of the authority that signs phones' certificates, as PEM; empty for none.
void phone_message_set_cert(std::string pem);

// Creates and releases the container. False when it cannot be created.
bool phone_msg_sessions_create();
void phone_msg_sessions_release();

}  // namespace zorbel
