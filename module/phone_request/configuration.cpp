// The requests by which a phone gets its configuration: Token proves who the phone is and gives
// it a token, Config trades the token for the phone's document, Verify checks the token, and
// Userlist lists the phones from which the phone's user picks one. The identity rules, tokens,
// documents and lists belong to the phone configuration; these handlers fix the checks, their
// order, the errors and the configured marks.
//
// The settings are taken as one snapshot, so no handler holds the settings' lock while it calls
// into the phone configuration, whose passes send while holding their own locks.
#include <openssl/crypto.h>

#include "module/phone_auth.h"
#include "module/phone_config.h"
#include "module/phone_message/protocol.h"
#include "module/phone_request/dispatch.h"
#include "support/guarded.h"
// Tokens, documents and lists come from the phone configuration, against the usual direction of
// includes.
#include "users/phone_users/document/document.h"
#include "users/phone_users/token.h"
#include "users/phone_users/user.h"
#include "users/phone_users/userlist.h"

namespace zorbel {
namespace {

constexpr size_t initial_document = 1024;

unsigned flags_of(const phone_msg_transaction& transaction) {
  const object_lock lock(*transaction.session);
  return transaction.session->auth_flags;
}

// The global pin is a password only when it is set: an unset one matches nothing.
bool is_global_pin(std::string_view password, const std::string& globalpin) {
  return !globalpin.empty() && password.size() == globalpin.size() &&
         CRYPTO_memcmp(password.data(), globalpin.data(), password.size()) == 0;
}

// The error of a Token request before any token is made; 0 when its checks pass.
int token_refusal(const phone_msg_transaction& t, const std::string& name,
                  const std::string& globalpin) {
  const unsigned flags = flags_of(t);
  // Every check is made before the result is decided.
  const bool config_password_ok = !(flags & auth_configpass) ||
                                  is_global_pin(t.config_password, globalpin) ||
                                  phone_user_find_w_grouppin(name, t.config_password);
  const bool mac_ok = !(flags & auth_mac) || phone_user_find_w_mac(name, t.mac);
  const bool pin_ok = !(flags & auth_pass) || phone_user_find_authenticated(name, t.password);
  if (!config_password_ok) return error_invalid_config_password;
  if (!mac_ok || !pin_ok) return error_user_not_found;
  return 0;
}

void answer_token(phone_msg_transaction& t, phone_msg_outgoing& answer) {
  if (t.mac.empty() && t.username.empty()) {
    KVEX_LOG("The MAC and USERNAME headers are required in a token request. \n");
    answer.error_id = error_user_not_found;
    return;
  }
  const std::optional<std::string> name = phone_username_for_token(t.username, t.mac);
  if (!name) {
    answer.error_id = error_user_not_found;
    return;
  }
  if (const int refusal = token_refusal(t, *name, phone_config_get()->globalpin)) {
    answer.error_id = refusal;
    return;
  }
  const ref<phone_user> user = phone_users_container().find(*name);
  if (!user) {
    answer.error_id = error_user_not_found;
    return;
  }
  // Marked first, so that the session's record is written once, as the token makes it
  // authenticated, and is on disk before the phone has its token.
  t.mark_configured = true;
  phone_msg_apply_marks(t);
  answer.config_token = phone_user_config_token_build(*user, t.mac, t.session->id, t.response_uri);
}

void answer_config(phone_msg_transaction& t, phone_msg_outgoing& answer) {
  const ref<phone_user> user =
      phone_user_find_by_token(t.config_token, t.mac, t.session->id, t.response_uri);
  if (!user) {
    answer.error_id = error_invalid_token;
    return;
  }
  std::string document;
  document.reserve(initial_document);
  if (phone_user_get_config(*user, document, phone_config_get()->file_directory, t.model) != 0) {
    // The phone's own file could not be read: it has no configuration to take.
    answer.error_id = error_file_not_found;
    return;
  }
  answer.body += document;
  t.mark_configured = true;
}

void answer_verify(phone_msg_transaction& t, phone_msg_outgoing& answer) {
  if (t.config_token.empty()) {
    KVEX_LOG("Verify request with null token\n");
    answer.error_id = error_invalid_token;
    return;
  }
  if (!phone_user_find_by_token(t.config_token, t.mac, t.session->id, t.response_uri)) {
    answer.error_id = error_invalid_token;
  }
  // A phone whose token is refused has still asked, and is taken as configured.
  t.mark_configured = true;
}

void answer_userlist(phone_msg_transaction& t, phone_msg_outgoing& answer) {
  const bool filter = (flags_of(t) & auth_userlist_configpass) &&
                      !is_global_pin(t.config_password, phone_config_get()->globalpin);
  std::string list;
  list.reserve(initial_document);
  // With the filter on, an empty password is nobody's group pin.
  const int listed = filter && t.config_password.empty()
                         ? 0
                         : phone_user_list_build_json(list, filter, t.config_password);
  if (listed < 1) {
    answer.error_id = error_invalid_config_password;
    phone_auth_issue_alert(t, "invalid config pass");
    KVEX_LOG("Userlist request with invalid config password, or no users configured.\n");
  } else {
    answer.body += list;
  }
  t.mark_unconfigured = true;
}

// Runs `answer` on the transaction's prepared answer and sends it.
template <void (*Answer)(phone_msg_transaction&, phone_msg_outgoing&)>
int handle(phone_msg_transaction* transaction) {
  auto owned = ref<phone_msg_transaction>::adopt(transaction);
  guarded([&] {
    if (owned->outgoing && owned->session) Answer(*owned, *owned->outgoing);
    phone_msg_send_and_destroy(std::move(owned));
  });
  return 0;
}

}  // namespace

int handle_request_token(phone_msg_transaction* transaction) {
  return handle<answer_token>(transaction);
}

int handle_request_config(phone_msg_transaction* transaction) {
  return handle<answer_config>(transaction);
}

int handle_request_verify(phone_msg_transaction* transaction) {
  return handle<answer_verify>(transaction);
}

int handle_request_userlist(phone_msg_transaction* transaction) {
  return handle<answer_userlist>(transaction);
}

}  // namespace zorbel
