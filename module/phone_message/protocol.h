// The phone protocol's names and numbers: request and response types, header names, error ids and
// the transaction key. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "halvoran/message.h"
#include "support/object.h"

namespace zorbel {

namespace header {
inline constexpr char request_type[] = "X-Zorbel-AppServer-RequestType";
inline constexpr char response_type[] = "X-Zorbel-AppServer-ResponseType";
inline constexpr char id[] = "X-Zorbel-AppServer-ID";
inline constexpr char session[] = "X-Zorbel-AppServer-Session";
inline constexpr char mac[] = "X-Zorbel-AppServer-MACAddress";
inline constexpr char salt[] = "X-Zorbel-AppServer-Message-Salt";
inline constexpr char sequence[] = "X-Zorbel-AppServer-Message-Sequence";
inline constexpr char finished[] = "X-Zorbel-AppServer-Message-Finished";
inline constexpr char username[] = "X-Zorbel-AppServer-Username";
inline constexpr char password[] = "X-Zorbel-AppServer-Password";
inline constexpr char config_password[] = "X-Zorbel-AppServer-ConfigPassword";
inline constexpr char config_token[] = "X-Zorbel-AppServer-Config-Token";
inline constexpr char response_uri[] = "X-Zorbel-AppServer-Response-URI";
inline constexpr char response_fullcontact[] = "X-Zorbel-AppServer-Response-FullContact";
inline constexpr char token_auth_requirements[] = "X-Zorbel-AppServer-Token-Auth-Requirements";
inline constexpr char userlist_auth_requirements[] =
    "X-Zorbel-AppServer-Userlist-Auth-Requirements";
inline constexpr char error_id[] = "X-Zorbel-AppServer-Error-ID";
inline constexpr char http_status[] = "X-Zorbel-AppServer-HTTP-Status";
inline constexpr char md5[] = "X-Zorbel-AppServer-MD5";
inline constexpr char event_name[] = "X-Event-Name";
inline constexpr char pjsip_transport[] = "PJSIP_TRANSPORT";
}  // namespace header

// The error ids sent to phones.
enum phone_msg_error : int {
  error_unknown = -1,
  error_file_not_found = -98,
  error_invalid_token = -192,
  error_user_not_found = -195,
  error_invalid_config_password = -198,
  error_invalid_password = -199,
  error_credentials_missing = -200,
  error_session_timeout = -398,
  error_invalid_certificate = -400,
};

// The text of an error id; "Unknown error" for one that has none.
const char* phone_msg_error_text(int id);

// The response that answers a request type, ignoring case; empty for a type that has none.
std::string_view phone_msg_response_name(std::string_view request_type);

// "ID-MAC", with "unknown" for a missing MAC, cut to 127 characters.
std::string phone_msg_transaction_key(std::string_view id, std::string_view mac);

// The response URI of a received message: the dialplan's address, and the stack's transport when
// it named one. Cut to `limit` characters.
std::string phone_msg_response_uri(const char* response_uri, const char* transport, size_t limit);

// The dialplan context through which a message reaches a phone at `response_uri`: the SIP channel
// driver's for "sip" and "sips" URIs, the PJSIP stack's otherwise. Read under the settings lock.
std::string phone_msg_context_for(std::string_view response_uri);

// An empty host message that the dialplan's extension "zorbel_phone_module" of `context` carries
// to a phone. Throws std::bad_alloc when memory runs out.
support::ref<hlv_msg> phone_msg_to_phone(const std::string& context);

}  // namespace zorbel
