// The answers of the app-server API: the error table and the envelopes that every method uses.
// Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "module/common.h"
#include "support/json.h"

namespace zorbel {

// The codes of the app-server error table.
enum phone_request_error_code : int32_t {
  request_empty = 10001,
  request_parse_error = 10002,
  request_missing_method = 10003,
  request_method_not_found = 10005,
  request_parameters_not_found = 10011,
  request_event_application_failed = 10012,
  request_not_permitted = 27168,
  request_presence_owner_mismatch = 42013,
  request_authentication_failed = 99999,
  request_invalid_presence = 90039,
  request_invalid_mailbox_folder = 64125,
  request_invalid_phonebook = 51141,
  request_phonebook_entry_exists = 15688,
};

// The table's text of `code`; "error msg unknown" for a code that it lacks.
const char* phone_request_error_text(int32_t code);

// The bytes before every answer's document, for XML and JSON alike.
inline constexpr char phone_request_http_prefix[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n\r\n";

// Replaces `response` with {"response":{"method":M,"errors":{"error":{"code":N,"message":T}}}}:
// M is `method`, or "NA" when it is empty; T is the table text, ": ", the detail and a blank. The
// detail is a plain text, never a format. On a failure, which is logged, `response` stays.
void create_error_response_json(std::string& response, std::string_view method, int32_t code,
                                std::string_view detail);

// Replaces `response` with the XML error document of `code`, without a detail. The method name is
// escaped as an attribute value; "NA" when it is empty.
void create_error_response_xml(std::string& response, std::string_view method, int32_t code);

// Appends {"response":{"method":M,"result":R}}.
void create_result_response_json(std::string& response, std::string_view method,
                                 const json& result);
// The same with R = {"success":{}}.
void create_success_response_json(std::string& response, std::string_view method);

}  // namespace zorbel
