#include "module/phone_message/store.h"

#include <mutex>

#include "halvoran/db.h"
#include "module/phone_crypto.h"
#include "module/phone_message/session.h"
#include "support/base64.h"
#include "support/chain.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

constexpr char family[] = "ZorbelPhoneSessions";

// Guards the store's cipher context, taken inside a session's lock and never the other way round.
std::mutex db_crypto_mutex;
phone_crypto_ctx store_crypto;

// The fields of a record, the first of each name counting. Every ';' ends a field; none but a MAC
// could hold one, and a MAC holding one never reaches a session.
name_map<std::string_view> record_fields(std::string_view value) {
  name_map<std::string_view> fields;
  for (const std::string_view field : split(value, ';')) {
    const halves pair = split_once(field, '=');
    if (pair.tail) fields.try_emplace(std::string(pair.head), *pair.tail);
  }
  return fields;
}

std::string field(const name_map<std::string_view>& fields, std::string_view name) {
  const auto found = fields.find(name);
  return found == fields.end() ? "" : std::string(found->second);
}

std::optional<std::string> decoded(const std::string& text) {
  return text.empty() ? std::string() : base64_decode(text);
}

// The record's common pass, decrypted with the store's pass phrase.
std::optional<std::string> stored_pass(const std::string& salt, const std::string& data) {
  const std::scoped_lock lock(db_crypto_mutex);
  // Its 40 random bytes may hold a NUL like any other.
  return decrypt_msg_bytes(salt, data, data.size() + 1, store_crypto);
}

void restore_entry(const hlv_db_entry& entry) {
  const std::string_view key = entry.key;
  const size_t slash = key.rfind('/');
  if (slash == key.npos) return;
  const std::string id(key.substr(slash + 1));
  const auto fields = record_fields(or_empty(entry.data));
  const std::string data = field(fields, "data");
  const std::string salt = field(fields, "ran");
  const std::string data_len = field(fields, "data_len");
  const std::optional<std::string> contact = decoded(field(fields, "contact"));
  if (!contact || contact->empty() || data.empty() || salt.empty() || data_len.empty()) return;
  const std::optional<std::string> uri = decoded(field(fields, "uri"));
  const std::optional<std::string> user_agent = decoded(field(fields, "ua"));
  if (!uri || !user_agent) {
    KVEX_LOG("Stored session '%s' is not valid base64\n", id.c_str());
    return;
  }
  const std::optional<std::string> pass = stored_pass(salt, data);
  if (!pass) {
    KVEX_LOG("Call to decrypt_msg_field failed\n");
    return;
  }
  // The writer encrypts exactly data_len bytes. Decrypting with another pass phrase passes the
  // padding check now and then, but never yields a text of the right length.
  const int64_t pass_size = leading_number(data_len).value_or(-1);
  if (pass_size < 1 || pass_size != static_cast<int64_t>(pass->size())) {
    KVEX_LOG("Stored session '%s' has a data_len that does not fit its data\n", id.c_str());
    return;
  }
  const std::string certificate = field(fields, "client_cert");
  auto session = phone_msg_session_alloc({.mac = field(fields, "mac"),
                                          .contact = *contact,
                                          .response_uri = *uri,
                                          .client_cert = certificate,
                                          .id = id,
                                          .user_agent = user_agent->c_str()});
  if (!session) return;
  const object_lock lock(*session);
  session->auth_flags =
      static_cast<unsigned>(leading_number(field(fields, "auth_flags")).value_or(0));
  session->authenticated = true;
  session->inactive = true;
  session->configured = leading_number(field(fields, "cfgd")).value_or(0) % 2 != 0;
  session->crypto.common_pass = pass->substr(0, static_cast<size_t>(pass_size));
  // The record stays until the session goes: the host may stop again, however it stops, before
  // the phone is heard from, and the next start must find the session as this one did.
}

}  // namespace

void phone_session_store_set_passphrase(const std::string& passphrase) {
  const std::scoped_lock lock(db_crypto_mutex);
  store_crypto.common_pass = passphrase;
}

void phone_session_update_db_info(phone_msg_session& session) {
  std::string value;
  {
    const object_lock lock(session);
    if (session.inactive) return;
    const std::scoped_lock crypto_lock(db_crypto_mutex);
    if (!generate_salt(store_crypto)) return;
    const std::string salt = salt_text(store_crypto);
    const std::string data =
        encrypt_field(session.crypto.common_pass, store_crypto).value_or(std::string());
    value = format(
        "mac=%s;auth_flags=%d;data=%s;data_len=%d;ran=%s;contact=%s;uri=%s;cfgd=%d;ua=%s;"
        "client_cert=%s",
        session.mac.c_str(), static_cast<int>(session.auth_flags), data.c_str(),
        static_cast<int>(session.crypto.common_pass.size()), salt.c_str(),
        base64_encode(session.contact).c_str(), base64_encode(session.response_uri).c_str(),
        session.configured ? -1 : 0, base64_encode(session.user_agent).c_str(),
        session.client_cert.c_str());
    session.unstored = false;
  }
  hlv_db_put(family, session.id.c_str(), value.c_str());
}

void phone_session_delete_db_info(const std::string& id) { hlv_db_del(family, id.c_str()); }

void phone_session_db_restore() {
  const handle<hlv_db_entry, hlv_db_freetree> tree(hlv_db_gettree(family));
  for (const hlv_db_entry& entry : chain<hlv_db_entry>(tree.get())) {
    guarded([&] { restore_entry(entry); });
  }
}

}  // namespace zorbel
