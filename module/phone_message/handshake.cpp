/*
 * Answers a phone's handshake with a new session, and tells phones that named an unknown one to
 * start over. The request's body is taken as the phone's certificate; on success the answer
 * carries the common password, the server's certificate and the authentication requirements, and
 * the older sessions of the MAC end. The server certificate is shared between threads under its
 * own lock and copied out for each handshake. The error answer is built directly as a host
 * message, as it has no session to be sent on.
 */
#include "module/phone_message/handshake.h"

#include <mutex>

#include "module/phone_auth.h"
#include "module/phone_message/protocol.h"
#include "module/phone_message/transaction.h"
#include "module/phone_network_handler2.h"
#include "module/phone_request/dispatch.h"
#include "module/reqresp_parser.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

constexpr char routing_extension[] = "zorbel_phone_module";

std::mutex server_certificate_lock;
std::string server_certificate;

std::string server_certificate_text() {
  const std::scoped_lock lock(server_certificate_lock);
  return server_certificate;
}

std::string_view header_of(const hlv_msg& message, const char* name) {
  return or_empty(hlv_msg_get_var(&message, name));
}

// Ends the MAC's earlier sessions. Only a phone whose certificate has verified may, so that no
// stranger can cut a phone off by naming its MAC.
void end_sessions_of_mac(const phone_msg_session& fresh) {
  for (auto& older : phone_msg_sessions_with_mac(fresh.mac)) {
    // The new session has the same MAC, so without this test it would be ended too, should the
    // lookup return it.
    if (older.get() == &fresh) continue;
    KVEX_LOG("Pruning old session for '%s' on new handshake from mac '%s'.\n",
             older->contact.c_str(), fresh.mac.c_str());
    phone_msg_session_invalidate(std::move(older));
  }
}

void handshake(phone_msg_transaction& transaction) {
  const hlv_msg& request = *transaction.first_msg;
  std::string_view contact = header_of(request, "Contact");
  if (contact.empty()) contact = header_of(request, "From");
  if (contact.empty()) {
    KVEX_LOG("Message dropped because of missing contact or from header\n");
    return;
  }
  // Checked before a session is made, so a handshake without a server certificate leaves the older
  // sessions alone.
  const std::string certificate = server_certificate_text();
  if (certificate.empty()) {
    KVEX_LOG("Session could not be created without a server certificate\n");
    return;
  }
  const auto session =
      phone_msg_session_alloc({.mac = std::string(header_of(request, header::mac)),
                               .contact = std::string(get_in_brackets_uri(contact)),
                               .response_uri = transaction.response_uri,
                               .client_cert = transaction.body,
                               .user_agent = hlv_msg_get_var(&request, "User-Agent")});
  if (!session) {
    KVEX_LOG("Session could not be created due to invalid credentials\n");
    phone_auth_issue_alert(transaction, "invalid credentials");
    return;
  }
  end_sessions_of_mac(*session);
  // With no way to answer, the phone would not learn of the session, so it is ended at once.
  if (!transaction.outgoing) {
    phone_msg_session_invalidate(session);
    KVEX_LOG("Session could not be created due to no outgoing buffer\n");
    return;
  }
  phone_msg_outgoing& answer = *transaction.outgoing;
  // A failure takes back both the answer and the session, which the phone could not use without
  // the common password.
  if (phone_msg_set_common_password(&answer, *session) != 0) {
    KVEX_LOG("Error generating common pass during handshake\n");
    transaction.outgoing.reset();
    phone_msg_session_invalidate(session);
    return;
  }
  answer.body += certificate;
  phone_msg_set_auth_requirements(answer, session->auth_flags);
  phone_msg_outgoing_send(answer, session.get());
  transaction.outgoing.reset();
}

}  // namespace

int handle_request_handshake(phone_msg_transaction* transaction) {
  // Takes over the caller's reference, so the caller must not use the transaction afterwards
  // unless it holds another one. The result is 0 even when the handshake was refused.
  const auto owned = ref<phone_msg_transaction>::adopt(transaction);
  guarded([&] {
    if (owned && owned->first_msg) handshake(*owned);
  });
  return 0;
}

// Affects later handshakes; one that is already running keeps the copy it took.
void phone_handshake_set_server_certificate(std::string pem) {
  const std::scoped_lock lock(server_certificate_lock);
  server_certificate = std::move(pem);
}

void phone_msg_outgoing_send_handshake_error(const std::string& request_id,
                                             const std::string& response_uri) {
  auto message = ref<hlv_msg>::adopt(hlv_msg_alloc());
  if (!message) return;
  hlv_msg_set_context(message.get(), phone_msg_context_for(response_uri).c_str());
  hlv_msg_set_exten(message.get(), routing_extension);
  hlv_msg_set_var(message.get(), header::response_type, "HandshakeResponse");
  const std::string error = std::to_string(error_session_timeout);
  hlv_msg_set_var(message.get(), header::error_id, error.c_str());
  if (!response_uri.empty()) {
    hlv_msg_set_var(message.get(), header::response_uri, response_uri.c_str());
  }
  if (!request_id.empty()) hlv_msg_set_var(message.get(), header::id, request_id.c_str());
  // The message is handed over here, so the log lines below use the strings and not the message.
  if (phone_network_handler2_write_msg(std::move(message)) != 0) {
    KVEX_LOG("Sending to %s '%s' ERROR=%s had failure writing message\n", response_uri.c_str(),
             "HandshakeResponse", error.c_str());
    return;
  }
  KVEX_DEBUG(3, "Sending to %s '%s' ERROR=%s\n", response_uri.c_str(), "HandshakeResponse",
             error.c_str());
}

}  // namespace zorbel
