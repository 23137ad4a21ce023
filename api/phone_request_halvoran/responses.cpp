// The error table of the app-server API and the envelopes of its answers. The JSON ones are written
// by the host's JSON writer, the XML error by the one function below, which escapes what it is
// given.
#include "api/phone_request_halvoran/responses.h"

#include <iterator>

#include "module/phone_utils.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

constexpr struct {
  int32_t code;
  const char* text;
} errors[] = {
    {request_empty, "Your request was empty"},
    {request_parse_error, "Error parsing request"},
    {request_missing_method, "Missing method name"},
    {request_method_not_found, "Method not found"},
    {request_parameters_not_found, "Parameters not found"},
    {request_event_application_failed, "Call to phone event application failed to complete"},
    {request_not_permitted, "Your account is not permitted to run this action"},
    {request_presence_owner_mismatch, "The account id does not match the owners presence option"},
    {request_authentication_failed, "Authentication failed for this request"},
    {request_invalid_presence, "Invalid presence"},
    {request_invalid_mailbox_folder, "Invalid mailbox folder"},
    {request_invalid_phonebook, "Invalid phonebook_id"},
    {request_phonebook_entry_exists, "Phonebook entry already exists"},
};

std::string method_or_na(std::string_view method) { return non_empty_or(method, "NA"); }

}  // namespace

const char* phone_request_error_text(int32_t code) {
  for (const auto& error : errors) {
    if (error.code == code) return error.text;
  }
  return "error msg unknown";
}

void create_error_response_json(std::string& response, std::string_view method, int32_t code,
                                std::string_view detail) {
  guarded([&] {
    std::string message = phone_request_error_text(code);
    message.append(": ").append(detail).append(" ");
    const json document = json::object(
        {{"response",
          json::object({{"method", method_or_na(method)},
                        {"errors", json::object({{"error", json::object({
                                                               {"code", json::integer(code)},
                                                               {"message", message},
                                                           })}})}})}});
    response = document.dump();
  });
}

void create_error_response_xml(std::string& response, std::string_view method, int32_t code) {
  guarded([&] {
    std::string document = "<response method=\"" + phone_utils_xml_escape(method_or_na(method)) +
                           "\">\r\n<errors>\r\n";
    document += format("<error code=\"%d\" message=\"%s\" />\r\n", code,
                       phone_utils_xml_escape(phone_request_error_text(code)).c_str());
    document += "</errors>\r\n</response>\r\n";
    response = std::move(document);
  });
}

void create_result_response_json(std::string& response, std::string_view method,
                                 const json& result) {
  guarded([&] {
    const json document = json::object(
        {{"response", json::object({{"method", std::string(method)}, {"result", result}})}});
    response += document.dump();
  });
}

void create_success_response_json(std::string& response, std::string_view method) {
  guarded([&] {
    create_result_response_json(response, method, json::object({{"success", json::object()}}));
  });
}

}  // namespace zorbel
