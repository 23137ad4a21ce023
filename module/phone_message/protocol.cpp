/*
 * Fixed tables and small builders for the message code: error texts, response names, transaction
 * keys, address strings and the host message that each outgoing chunk starts from. The functions
 * keep no state between calls; only the contexts come from the settings.
 */
#include "module/phone_message/protocol.h"

#include "module/common.h"
#include "module/phone_config.h"

namespace zorbel {
namespace {

constexpr struct {
  int id;
  const char* text;
} error_texts[] = {
    {error_unknown, "An Unknown Error has occurred"},
    {error_file_not_found, "The file requested was not found"},
    {error_invalid_token, "User Config token presented is invalid"},
    {error_user_not_found, "Specfied user not found"},
    {error_invalid_config_password, "An Invalid configuration password was provided"},
    {error_invalid_password, "An invalid password was provided"},
    {error_credentials_missing, "The requested credentials where not provided"},
    {error_session_timeout, "Session Timeout"},
    {error_invalid_certificate, "Invalid Certificate"},
};

constexpr struct {
  const char* request;
  const char* response;
} responses[] = {
    {"Handshake", "HandshakeResponse"},  {"Echo", "EchoResponse"},
    {"HTTPRequest", "HTTPResponse"},     {"HalvoranRequest", "HalvoranResponse"},
    {"ConfigRequest", "ConfigResponse"}, {"UserlistRequest", "UserlistResponse"},
    {"TokenRequest", "TokenResponse"},   {"FileRequest", "FileResponse"},
    {"VerifyRequest", "VerifyResponse"}, {"PingRequest", "PingResponse"},
};

constexpr size_t max_key = 127;

}  // namespace

// An ID outside the table, 0 included, gets the fallback text, so the result is never null.
const char* phone_msg_error_text(int id) {
  for (const auto& each : error_texts) {
    if (each.id == id) return each.text;
  }
  return "Unknown error";
}

// Case is ignored, but the answer has the table's spelling: "echo" gives "EchoResponse". An
// unknown type gives an empty view.
std::string_view phone_msg_response_name(std::string_view request_type) {
  for (const auto& each : responses) {
    if (iequals(each.request, request_type)) return each.response;
  }
  return {};
}

// ID "42" without a mac gives "42-unknown", so a lookup must be made with the same mac, or lack of
// one, as the insertion.
std::string phone_msg_transaction_key(std::string_view id, std::string_view mac) {
  std::string key(id);
  key += '-';
  key += mac.empty() ? "unknown" : mac;
  return cut(key, max_key);
}

// A null address counts as empty, and a null transport adds nothing. The limit covers the added
// parameter too. The sending side looks for "transport=tcp" in this text to pick its chunk size.
std::string phone_msg_response_uri(const char* response_uri, const char* transport, size_t limit) {
  std::string uri(or_empty(response_uri));
  if (transport) {
    uri += ";transport=";
    uri += transport;
  }
  return cut(uri, limit);
}

// Unlike context_of on the sending side, any scheme that does not start with "sip" falls to the
// pjsip context.
std::string phone_msg_context_for(std::string_view response_uri) {
  if (response_uri.starts_with("sip")) return phone_config_sip_message_context();
  return phone_config_get()->pjsip_message_context;
}

ref<hlv_msg> phone_msg_to_phone(const std::string& context) {
  auto message = ref<hlv_msg>::adopt(allocated(hlv_msg_alloc()));
  hlv_msg_set_context(message.get(), context.c_str());
  hlv_msg_set_exten(message.get(), "zorbel_phone_module");
  return message;
}

}  // namespace zorbel
