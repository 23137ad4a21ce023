/*
 * Turns one outgoing record into one or more host messages and hands them to the transport.
 * phone_msg_send_and_destroy applies the transaction's marks, stores the session when needed and
 * passes the answer to phone_msg_outgoing_send, which reaches send. There the session is locked,
 * prepare works out what the chunks share, and send_chunks cuts, encrypts and writes them one by
 * one. The cipher state in session.crypto is the reason for the order: salt first, then the header
 * fields, then the body as a single run across its chunks, all under one hold of the lock.
 */
#include "module/phone_message/outgoing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "halvoran/utils.h"
#include "module/phone_config.h"
#include "module/phone_message/protocol.h"
#include "module/phone_message/session.h"
#include "module/phone_message/store.h"
#include "module/phone_message/transaction.h"
#include "module/phone_network_handler2.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

// Holds the ID given out last, not the next one, so the first caller gets 2 and 1 appears only
// after the wrap.
std::atomic<int> send_counter = 1;

// These limits count body bytes before base64, command prefix included. 420 bytes of cipher text
// become 560 characters, which is why the encrypted limit is below the plain one.
constexpr size_t encrypted_chunk_size = 420;
constexpr size_t plain_chunk_size = 615;
constexpr size_t tcp_chunk_size = 900;  // Whether encrypted or not.
constexpr std::string_view command_prefix = "Command: ";

// What every chunk of one message shares, worked out once before the first chunk.
struct plan {
  const char* label = nullptr;
  bool encrypted = false;
  bool handshake = false;
  std::string context;
  std::string salt;
  std::string error_id;
  std::string encrypted_password;
  std::string encrypted_token;
  std::string with_error;  // The body with the error element, or "empty body", when it needs one.
  // Views either the message's own body or with_error in this same plan. Together with the
  // pointers in headers, this means a prepared plan must not be copied or moved, and the message
  // must outlive it.
  std::string_view body;
  std::string id;
  size_t chunk_size = 0;
  bool command = false;  // Each chunk begins with command_prefix.
  std::vector<std::pair<const char*, const std::string*>> headers;  // Values outlive the send.
};

// The first type found wins, so an error that answers a request is labelled by its response type.
// Null means the message has no type, and send refuses it.
const char* type_label(const phone_msg_outgoing& message) {
  if (!message.response_type.empty()) return message.response_type.c_str();
  if (!message.request_type.empty()) return message.request_type.c_str();
  if (!message.event_name.empty()) return message.event_name.c_str();
  if (message.error_id != 0) return "Error";
  return nullptr;
}

// The dialplan context of the stack named by the URI's scheme; empty for an unknown scheme.
std::string context_of(const std::string& response_uri) {
  if (response_uri.starts_with("sip")) return phone_config_sip_message_context();
  if (response_uri.starts_with("pjsip")) return phone_config_get()->pjsip_message_context;
  return {};
}

// Under the session's lock. False when the message cannot be sent at all.
bool prepare(const phone_msg_outgoing& message, phone_msg_session& session, plan& out) {
  out.context = context_of(message.response_uri);
  if (out.context.empty()) {
    KVEX_LOG("No message context for '%s'\n", message.response_uri.c_str());
    return false;
  }
  out.handshake = iequals(message.response_type, "HandshakeResponse");
  out.encrypted = !out.handshake;
  if (out.encrypted) {
    // One salt serves the whole message: it is made before any field is encrypted and its text
    // travels with each encrypted chunk.
    if (!generate_salt(session.crypto)) return false;
    out.salt = salt_text(session.crypto);
  }
  out.body = message.body;
  if (message.error_id != 0) {
    out.error_id = std::to_string(message.error_id);
    // The error element follows whatever body there is. An empty body with error_session_timeout
    // becomes <error msg="Session Timeout" />.
    out.with_error =
        message.body + format("<error msg=\"%s\" />", phone_msg_error_text(message.error_id));
    out.body = out.with_error;
  }
  // The loop in send_chunks runs only while body bytes remain, so an empty body would send no
  // message at all, headers included. The placeholder guarantees one chunk.
  if (out.body.empty()) {
    out.with_error = "empty body";
    out.body = out.with_error;
  }
  out.chunk_size = out.encrypted ? encrypted_chunk_size : plain_chunk_size;
  // Checked last because it overrides both limits chosen above.
  if (message.response_uri.find("transport=tcp") != std::string::npos) {
    out.chunk_size = tcp_chunk_size;
  }
  // Each header value is a cipher run of its own, before the body's run starts.
  if (out.encrypted && !message.password_plain.empty()) {
    const auto encrypted = encrypt_field(message.password_plain, session.crypto);
    if (!encrypted) return false;
    out.encrypted_password = *encrypted;
  }
  if (out.encrypted && !message.config_token.empty()) {
    const auto encrypted = encrypt_field(message.config_token, session.crypto);
    if (!encrypted) return false;
    out.encrypted_token = *encrypted;
  }
  out.command = !message.event_name.empty() || message.error_id != 0;

  // Keeps the address of the value, so pass only strings owned by the message, the session or the
  // plan; a temporary would dangle by the time the chunks are built. Empty values produce no
  // header.
  const auto add = [&](const char* name, const std::string& value) {
    if (!value.empty()) out.headers.emplace_back(name, &value);
  };
  if (!message.response_type.empty()) {
    add(header::response_type, message.response_type);
  } else {
    add(header::request_type, message.request_type);
  }
  add(header::username, message.username);
  add(header::response_uri, message.response_uri);
  add(header::response_fullcontact, message.response_fullcontact);
  add(header::token_auth_requirements, message.token_auth_requirements);
  add(header::userlist_auth_requirements, message.userlist_auth_requirements);
  add(header::password, message.password);
  add(header::event_name, message.event_name);
  add(header::session, session.id);
  add(header::http_status, message.http_status);
  add(header::md5, message.md5);
  add(header::error_id, out.error_id);
  // Replaces the plain password's value, keeping its place.
  add(header::password, out.encrypted_password);
  add(header::config_token, out.encrypted_token);
  return true;
}

// The size is rounded up to whole groups of three bytes: 16 bytes give 18 / 3 * 4 = 24 characters.
// The extra 1 passed to the encoder covers the terminating null, which lands on the string's own
// terminator.
void base64_into(std::string_view bytes, std::string& out) {
  out.resize((bytes.size() + 2) / 3 * 4);
  hlv_base64encode(out.data(), out.size() + 1, reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
}

// Under the session's lock. Chunks already handed over stay sent when a later one fails.
bool send_chunks(const phone_msg_outgoing& message, phone_msg_session& session, const plan& plan,
                 int send_id) {
  const std::chrono::milliseconds delay(phone_config_get()->message_delay);
  // The pause runs from one chunk's hand-over to the next, so that the next chunk is made while
  // the phone reads the last.
  std::chrono::steady_clock::time_point handed_over;
  // The prefix uses up part of each chunk. An encrypted event has 420 - 9 = 411 bytes of room, so
  // a body of 1000 bytes goes out as 411, 411 and 178.
  const size_t room = plan.chunk_size - (plan.command ? command_prefix.size() : 0);
  std::string plain;
  std::string cipher;
  std::string encoded;
  plain.reserve(plan.chunk_size);
  cipher.reserve(plan.chunk_size + 16);
  size_t position = 0;
  for (int chunk = 0; position < plan.body.size(); ++chunk) {
    const std::string_view piece = plan.body.substr(position, room);
    position += piece.size();
    const bool last = position >= plan.body.size();
    plain.assign(plan.command ? command_prefix : "");
    plain.append(piece);

    const auto host_message = phone_msg_to_phone(plan.context);
    hlv_msg* const out = host_message.get();
    for (const auto& [name, value] : plan.headers) {
      hlv_msg_set_var(out, name, value->c_str());
    }
    if (plan.encrypted) {
      // Started only at chunk 0 and finished only at the last, so the chunks form one cipher text
      // and must be made in order. Starting again for each chunk would break the run.
      if (chunk == 0 && !init_encryption(session.crypto)) {
        KVEX_LOG("Call to init_encryption failed\n");
        return false;
      }
      cipher.clear();
      if (!encrypt_append(plain, cipher, session.crypto)) {
        KVEX_LOG("Call to encrypt_data returned failure\n");
        return false;
      }
      if (last && !encrypt_final_append(cipher, session.crypto)) {
        KVEX_LOG("Call to encrypt_final returned failure\n");
        return false;
      }
      base64_into(cipher, encoded);
      hlv_msg_set_body(out, encoded.c_str());
      hlv_msg_set_var(out, header::salt, plan.salt.c_str());
    } else {
      hlv_msg_set_body(out, plain.c_str());
    }
    // A HandshakeResponse in one piece carries no numbers: phones expect it so.
    if (!(chunk == 0 && last && plan.handshake)) {
      hlv_msg_set_var(out, header::sequence, std::to_string(chunk).c_str());
      if (last) hlv_msg_set_var(out, header::finished, "1");
    }
    // An answer repeats the ID of its request. A request without an ID uses send_id, taken once so
    // that its chunks all carry the same number; an event or error without an ID goes without one.
    if (!message.id.empty()) {
      hlv_msg_set_var(out, header::id, message.id.c_str());
    } else if (!message.request_type.empty()) {
      hlv_msg_set_var(out, header::id, std::to_string(send_id).c_str());
    }
    // Only the rest of the pause is slept: with a delay of 100 ms and 30 ms spent on building this
    // chunk, 70 ms remain. If building took longer, there is no wait.
    if (chunk > 0 && delay.count() > 0) std::this_thread::sleep_until(handed_over + delay);
    handed_over = std::chrono::steady_clock::now();
    if (phone_network_handler2_write_msg(host_message) != 0) {
      KVEX_LOG("Sending to %s '%s' had failure writing message\n", message.response_uri.c_str(),
               plan.label);
      return false;
    }
  }
  // Reached only when the last chunk was accepted, so a failed send does not count as activity.
  session.last_activity = hlv_tvnow().tv_sec;
  return true;
}

bool send(const phone_msg_outgoing& message, phone_msg_session* session) {
  plan plan;
  plan.label = type_label(message);
  if (!plan.label) {
    KVEX_LOG("Outgoing message is not request, response, or event type\n");
    return false;
  }
  if (!session) {
    KVEX_LOG("Outgoing message not sent due to missing session\n");
    return false;
  }
  const object_lock lock(*session);
  // Taken before prepare and for any type of message, so failed sends and answers leave gaps in
  // the request IDs.
  const int send_id = phone_msg_next_send_id();
  if (!prepare(message, *session, plan)) return false;
  if (message.error_id != 0) {
    KVEX_DEBUG(3, "Sending to %s '%s' ERROR=%d body length %d\n", message.response_uri.c_str(),
               plan.label, message.error_id, static_cast<int>(plan.body.size()));
  } else {
    KVEX_DEBUG(3, "Sending to %s '%s' body length %d\n", message.response_uri.c_str(), plan.label,
               static_cast<int>(plan.body.size()));
  }
  return send_chunks(message, *session, plan, send_id);
}

}  // namespace

int phone_msg_outgoing_send(const phone_msg_outgoing& message, phone_msg_session* session) {
  if (guarded_or(false, [&] { return send(message, session); })) return 0;
  KVEX_LOG("error sending phone msg, session id %s\n", session ? session->id.c_str() : "NULL");
  return -1;
}

bool phone_msg_apply_marks(phone_msg_transaction& transaction) {
  if (!transaction.session) return false;
  phone_msg_session& session = *transaction.session;
  const object_lock lock(session);
  // The unconfigured mark wins when both are set, and with neither the session keeps its value.
  // The result can be true without a change here, when an earlier change still waits to be stored.
  const bool configured = transaction.mark_unconfigured ? false
                          : transaction.mark_configured ? true
                                                        : session.configured;
  if (configured != session.configured) {
    session.configured = configured;
    session.unstored = true;
  }
  return session.unstored;
}

// Takes the caller's reference, which goes once the message is on its way.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
int phone_msg_send_and_destroy(ref<phone_msg_transaction> transaction) {
  const ref<phone_msg_session> session = transaction->session;
  if (!session) {
    KVEX_LOG("Transaction missing session\n");
    return -1;
  }
  // The record is written before the answer goes out, and also when there is no answer to send. A
  // failed send therefore does not undo the marks.
  if (phone_msg_apply_marks(*transaction)) phone_session_update_db_info(*session);
  if (!transaction->outgoing) return -1;
  return phone_msg_outgoing_send(*transaction->outgoing, session.get());
}

int phone_msg_next_send_id() {
  int current = send_counter.load();
  int next;
  do {
    // Worked out again after a failed exchange, which reloads current, so two threads do not get
    // the same step of the counter. 99999 gives 100000, and 100000 gives 1.
    next = current >= 100000 ? 1 : current + 1;
  } while (!send_counter.compare_exchange_weak(current, next));
  return next;
}

}  // namespace zorbel
