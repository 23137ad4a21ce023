// Messages of the module to a phone: one record, sent as one or more chunks, each a host text
// message, encrypted with the session's key unless it is a HandshakeResponse. Any thread; a send
// holds the session's lock from the first chunk to the last, pauses included.
#pragma once

#include <string>

#include "module/common.h"

namespace zorbel {

struct phone_msg_session;
struct phone_msg_transaction;

struct phone_msg_outgoing {
  std::string body;
  int error_id = 0;  // A phone_msg_error, or 0.
  std::string request_type;
  std::string response_type;
  std::string response_uri;  // Where it goes; also chooses the dialplan context.
  std::string response_fullcontact;
  std::string userlist_auth_requirements;
  std::string token_auth_requirements;
  std::string config_token;  // Encrypted with the session key before it leaves.
  std::string username;
  std::string password;        // Sent as it is: the handshake's encrypted common pass.
  std::string password_plain;  // Encrypted with the session key before it leaves.
  std::string id;              // The ID of the request answered.
  std::string event_name;
  std::string http_status;
  std::string md5;
};

// Sends `message` on `session`; the record stays with its owner. -1 when nothing or not all was
// sent: no type, no session, an address of no known stack, a failed cipher step, or a chunk that
// the host refused. Chunks already handed to the host stay sent.
int phone_msg_outgoing_send(const phone_msg_outgoing& message, phone_msg_session* session);

// Applies the transaction's configured marks to its session, which then counts as unstored when
// they changed it. Applying them again changes nothing. Whether the session is unstored.
bool phone_msg_apply_marks(phone_msg_transaction& transaction);

// Applies the transaction's configured marks to its session, writes the session's record when it
// is unstored, sends its answer and drops the reference. The answer goes with the transaction.
int phone_msg_send_and_destroy(ref<phone_msg_transaction> transaction);

// The counter that gives IDs to the module's own requests: 1 to 100000, then 1 again.
int phone_msg_next_send_id();

}  // namespace zorbel
