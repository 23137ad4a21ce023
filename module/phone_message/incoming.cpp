// The reader: chunks of phones' requests in, complete transactions out. Only the reading thread
// runs this file's code, so the store of incomplete transactions needs no lock of its own.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "halvoran/utils.h"
#include "module/common.h"
#include "module/phone_auth.h"
#include "module/phone_message/handshake.h"
#include "module/phone_message/protocol.h"
#include "module/phone_message/session.h"
#include "module/phone_message/store.h"
#include "module/phone_message/transaction.h"
#include "module/phone_network_handler2.h"
#include "module/reqresp_parser.h"
#include "module/res_zorbel_phone.h"

namespace zorbel {
namespace {

constexpr time_t pruning_interval = 5;
constexpr time_t transaction_lifetime = 40;
constexpr size_t response_uri_limit = 78;
constexpr size_t handshake_error_uri_limit = 79;
constexpr size_t secret_capacity = 128;
// More chunks than any phone sends; a higher number is taken for garbage.
constexpr int64_t max_sequence = 9999;
// Incomplete transactions held at most. Beyond, the older half of those that no session stands
// behind goes: chunks that never finish would otherwise keep their messages, which the host counts
// against what it accepts, until they expire, and keep phones' handshakes out meanwhile.
constexpr size_t most_incomplete = 1024;

// A chunk joins only a transaction of its own session, so the session is part of the key; the
// key's text compares ignoring case.
using store_key = std::pair<std::string, const phone_msg_session*>;
std::map<store_key, ref<phone_msg_transaction>> transactions;
time_t last_pruning = 0;

std::string_view var(const hlv_msg* message, const char* name) {
  return or_empty(hlv_msg_get_var(message, name));
}

store_key key_of(const phone_msg_transaction& transaction) {
  return {to_lower(transaction.key), transaction.session.get()};
}

void make_room() {
  if (transactions.size() < most_incomplete) return;
  std::vector<time_t> ages;
  for (const auto& [key, each] : transactions) {
    if (!each->session) ages.push_back(each->last_part_time);
  }
  if (ages.empty()) return;
  const auto middle = ages.begin() + static_cast<ptrdiff_t>(ages.size() / 2);
  std::nth_element(ages.begin(), middle, ages.end());
  const time_t newest_to_go = *middle;
  const size_t before = transactions.size();
  std::erase_if(transactions, [newest_to_go](const auto& each) {
    return !each.second->session && each.second->last_part_time <= newest_to_go;
  });
  KVEX_LOG("Dropped %zu incomplete requests without a session: too many were waiting\n",
           before - transactions.size());
}

bool needs_no_session(std::string_view request_type) {
  return iequals(request_type, "Handshake") || iequals(request_type, "Echo") ||
         iequals(request_type, "Preconfig");
}

// The MAC is stored with the session as it was sent, in a record of ';'-separated fields.
bool mac_is_clean(std::string_view mac) {
  return std::none_of(mac.begin(), mac.end(), [](char each) {
    const auto byte = static_cast<unsigned char>(each);
    return each == ';' || byte < 0x20 || byte == 0x7f;
  });
}

// Answers the request with -398 on its own session, encrypted as every answer on a session is.
int respond_session_timeout(const hlv_msg* message, phone_msg_session* session) {
  const std::string_view uri = var(message, header::response_uri);
  const std::string_view request_type = var(message, header::request_type);
  if (uri.empty() || request_type.empty()) return -1;
  const std::string_view response = phone_msg_response_name(request_type);
  if (response.empty()) return -1;
  phone_msg_outgoing answer;
  answer.error_id = error_session_timeout;
  answer.response_uri = uri;
  answer.response_fullcontact = var(message, header::response_fullcontact);
  answer.id = var(message, header::id);
  answer.response_type = response;
  phone_msg_outgoing_send(answer, session);
  return 0;
}

std::string host_of(std::string uri) {
  const char* host = "";
  phone_utils_parse_uri(uri.data(), &host, nullptr);
  return host;
}

enum class check { valid, invalid, timeout };

// Under the session's lock.
check check_session(const hlv_msg* message, phone_msg_session& session, bool& learned_agent) {
  std::string_view contact = var(message, "Contact");
  if (contact.empty()) contact = var(message, "From");
  if (contact.empty()) {
    KVEX_LOG("Message from %s dropped because of missing contact or from header\n",
             session.response_uri.c_str());
    return check::invalid;
  }
  // A session that a handshake without MAC made has none to compare with.
  if (const char* mac = hlv_msg_get_var(message, header::mac);
      mac && !session.mac.empty() && !iequals(mac, session.mac)) {
    KVEX_LOG("Responded to %s with session timeout due to mac mismatch\n",
             session.response_uri.c_str());
    return check::timeout;
  }
  // Only a URI in angle brackets is compared; a bare contact gives none.
  if (const bracketed uri = get_in_brackets_full(contact); uri.result == brackets::found) {
    const std::string contact_uri(uri.uri);
    // A phone whose contact changed but whose address host is the same stays valid.
    if (uri_compare(contact_uri.c_str(), session.contact.c_str()) != 0 &&
        host_of(session.response_uri) != host_of(contact_uri)) {
      KVEX_LOG(
          "Responded to %s with session timeout due to contact '%s' does not match session "
          "'%s'\n",
          session.response_uri.c_str(), contact_uri.c_str(), session.contact.c_str());
      return check::timeout;
    }
  }
  // A handshake with an empty User-Agent leaves the session one to learn.
  if (const std::string_view agent = var(message, "User-Agent");
      !agent.empty() && session.user_agent.empty()) {
    session.user_agent = agent;
    session.last_activity = hlv_tvnow().tv_sec;
    learned_agent = true;
  }
  return check::valid;
}

bool validate_session(const hlv_msg* message, phone_msg_session& session) {
  bool learned_agent = false;
  check result;
  {
    const object_lock lock(session);
    result = check_session(message, session, learned_agent);
  }
  if (result == check::timeout) respond_session_timeout(message, &session);
  if (learned_agent) phone_session_update_db_info(session);
  return result == check::valid;
}

bool validate_message(const hlv_msg* message) {
  const bool salted = !var(message, header::salt).empty();
  const bool has_body = !or_empty(hlv_msg_get_body(message)).empty();
  const std::string_view request_type = var(message, header::request_type);
  const std::string_view response_type = var(message, header::response_type);
  if (request_type.empty() && response_type.empty()) {
    KVEX_LOG("Message dropped due to lack of response or request type.\n");
    return false;
  }
  if (!salted && has_body && iequals(request_type, "HalvoranRequest")) {
    KVEX_LOG("HalvoranRequest dropped due to lack of encryption.\n");
    return false;
  }
  if (!salted && has_body && iequals(response_type, "UserlistResponse")) {
    KVEX_LOG("UserlistResponse dropped due to lack of encryption.\n");
    return false;
  }
  return true;
}

// Under the session's lock. False when any part fails to decrypt, which drops the request.
bool decrypt(phone_msg_transaction& transaction, std::string_view salt) {
  phone_crypto_ctx& crypto = transaction.session->crypto;
  if (!transaction.body.empty()) {
    auto plain = decrypt_msg_field(salt, transaction.body, transaction.body.size(), crypto);
    if (!plain) {
      KVEX_LOG("Call to decrypt_msg_field failed body\n");
      return false;
    }
    transaction.body = std::move(*plain);
  }
  static constexpr struct {
    const char* header;
    std::string phone_msg_transaction::*field;
    const char* failure;
  } secrets[] = {
      {header::password, &phone_msg_transaction::password,
       "Call to decrypt_msg_field failed password\n"},
      {header::config_password, &phone_msg_transaction::config_password,
       "Call to decrypt_msg_field failed config pass\n"},
      {header::config_token, &phone_msg_transaction::config_token,
       "Call to decrypt_msg_field failed config token\n"},
  };
  for (const auto& secret : secrets) {
    const std::string_view field = var(transaction.first_msg.get(), secret.header);
    if (field.empty()) continue;
    auto plain = decrypt_msg_field(salt, field, secret_capacity, crypto);
    if (!plain) {
      KVEX_LOG("%s", secret.failure);
      return false;
    }
    transaction.*secret.field = std::move(*plain);
  }
  return true;
}

void copy_headers(phone_msg_transaction& transaction) {
  const hlv_msg* const first = transaction.first_msg.get();
  if (const char* uri = hlv_msg_get_var(first, header::response_uri)) {
    transaction.response_uri = phone_msg_response_uri(
        uri, hlv_msg_get_var(first, header::pjsip_transport), response_uri_limit);
  }
  transaction.response_fullcontact = var(first, header::response_fullcontact);
  transaction.request_type = var(first, header::request_type);
  transaction.response_type = var(first, header::response_type);
  transaction.username = var(first, header::username);
  transaction.mac = var(first, header::mac);

  if (const std::string_view agent = var(first, "User-Agent"); istarts_with(agent, "Zorbel ")) {
    const std::string_view rest = agent.substr(7);
    transaction.model = rest.substr(0, rest.find(' '));
  }
  if (const host_and_port to = parse_name_addr(var(first, "To"), "sip,sips"); to.ok) {
    std::string text(to.value);
    char* host = nullptr;
    char* port = nullptr;
    if (hlv_sockaddr_split_hostport(text.data(), &host, &port)) {
      transaction.to_host = or_empty(host);
      transaction.to_port = or_empty(port);
    }
  }
}

// The transaction when all its chunks are there and it could be read, else none. A complete one
// leaves the store either way.
ref<phone_msg_transaction> finalize(const ref<phone_msg_transaction>& transaction) {
  auto& parts = transaction->parts;
  // Parts are unique and in order, so this many ending at the final number are 0 to the final.
  if (!transaction->has_final || parts.empty() ||
      parts.size() != static_cast<size_t>(transaction->final_seq) + 1 ||
      parts.back().seq != transaction->final_seq) {
    return nullptr;
  }
  if (!transaction->key.empty()) transactions.erase(key_of(*transaction));
  transaction->first_msg = parts.front().msg;
  for (const auto& part : parts) transaction->body += or_empty(hlv_msg_get_body(part.msg.get()));

  if (const std::string salt(var(transaction->first_msg.get(), header::salt)); !salt.empty()) {
    if (!transaction->session) {
      HLV_LOG(HLV_LOG_ERROR, "Encryption salt present without session\n");
      return nullptr;
    }
    const object_lock lock(*transaction->session);
    if (!decrypt(*transaction, salt)) return nullptr;
  }
  copy_headers(*transaction);
  KVEX_DEBUG(3, "Receive fm %s '%s' body length = %d\n", transaction->response_uri.c_str(),
             transaction->request_type.c_str(), static_cast<int>(transaction->body.size()));
  return transaction;
}

// The session that the message names, or none; false when the message is dropped.
bool session_of(const hlv_msg* message, std::string_view request_type,
                ref<phone_msg_session>& session) {
  if (needs_no_session(request_type)) return true;
  const std::string session_id(var(message, header::session));
  if (session_id.empty()) {
    KVEX_LOG("Message '%s' dropped because of lacking session id\n",
             std::string(request_type).c_str());
    return false;
  }
  session = phone_msg_session_find(session_id);
  if (!session) {
    KVEX_LOG("Message '%s' inactive session '%s', sending handshake required response.\n",
             std::string(request_type).c_str(), session_id.c_str());
    phone_msg_outgoing_send_handshake_error(
        std::string(var(message, header::id)),
        phone_msg_response_uri(hlv_msg_get_var(message, header::response_uri),
                               hlv_msg_get_var(message, header::pjsip_transport),
                               handshake_error_uri_limit));
    return false;
  }
  if (!validate_session(message, *session)) {
    KVEX_LOG("Message '%s' dropped, session '%s' did not validate.\n",
             std::string(request_type).c_str(), session_id.c_str());
    return false;
  }
  return true;
}

ref<phone_msg_transaction> build_transaction(ref<hlv_msg> message) {
  const hlv_msg* const m = message.get();
  const std::string request_type(var(m, header::request_type));
  const std::string_view id = var(m, header::id);
  const std::string_view mac = var(m, header::mac);
  if (!mac_is_clean(mac)) {
    KVEX_LOG("Message '%s' dropped, its MAC address holds a forbidden character.\n",
             request_type.c_str());
    return nullptr;
  }
  ref<phone_msg_session> session;
  if (!session_of(m, request_type, session)) return nullptr;
  if (!validate_message(m)) {
    KVEX_LOG("Message '%s' dropped, message is not valid.\n", request_type.c_str());
    return nullptr;
  }

  ref<phone_msg_transaction> transaction;
  const std::string key = id.empty() ? std::string() : phone_msg_transaction_key(id, mac);
  const store_key where{to_lower(key), session.get()};
  if (!key.empty()) {
    if (const auto found = transactions.find(where); found != transactions.end()) {
      transaction = found->second;
    }
  }
  const std::string_view sequence = var(m, header::sequence);
  const std::optional<int64_t> number =
      sequence.empty() ? std::optional<int64_t>(0) : whole_number(sequence);
  if (!number || *number < 0 || *number > max_sequence) {
    KVEX_LOG("Message '%s' dropped, bad sequence number.\n", request_type.c_str());
    if (transaction) transactions.erase(where);
    return nullptr;
  }
  if (!transaction) {
    transaction = make_object<phone_msg_transaction>();
    transaction->key = key;
    transaction->id = id;
    transaction->session = session;
    if (!key.empty()) {
      if (!session) make_room();
      transactions.emplace(where, transaction);
    }
  }
  transaction->last_part_time = hlv_tvnow().tv_sec;

  const int seq = static_cast<int>(*number);
  auto& parts = transaction->parts;
  const auto place = std::lower_bound(parts.begin(), parts.end(), seq,
                                      [](const auto& part, int value) { return part.seq < value; });
  // A repeated chunk adds nothing: the request completes only with every number there.
  if (place != parts.end() && place->seq == seq) return nullptr;
  if (!var(m, header::finished).empty() || sequence.empty()) {
    transaction->final_seq = seq;
    transaction->has_final = true;
  }
  parts.insert(place, phone_msg_transaction_part{std::move(message), seq});
  return finalize(transaction);
}

void prune_transactions(time_t now) {
  std::erase_if(transactions, [now](const auto& each) {
    return now - each.second->last_part_time > transaction_lifetime;
  });
}

}  // namespace

ref<phone_msg_transaction> phone_msg_read(int timeout_ms) {
  const time_t now = hlv_tvnow().tv_sec;
  if (now - last_pruning > pruning_interval) {
    last_pruning = now;
    prune_inactive(now);
    prune_transactions(now);
  }
  phone_auth_expire_problems();
  // One message a call, so that the reading thread sees a request to stop between any two.
  ref<hlv_msg> message = phone_network_handler2_read_msg(timeout_ms);
  if (!message) return nullptr;
  return build_transaction(std::move(message));
}

void phone_msg_transactions_create() { transactions.clear(); }

void phone_msg_transactions_release() { transactions.clear(); }

}  // namespace zorbel
