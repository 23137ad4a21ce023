// The handshake's own pieces that others need: the certificate it sends, and the answer that
// tells a phone to handshake again. Any thread.
#pragma once

#include <string>

namespace zorbel {

// The application server's certificate, PEM, sent exactly as stored as the body of every
// HandshakeResponse. Empty for none, and then no handshake succeeds.
void phone_handshake_set_server_certificate(std::string pem);

// Tells a phone whose request named an unknown session to handshake again: a plain
// HandshakeResponse with Error-ID -398 to `response_uri`, which includes the transport.
void phone_msg_outgoing_send_handshake_error(const std::string& request_id,
                                             const std::string& response_uri);

}  // namespace zorbel
