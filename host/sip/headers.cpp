#include "host/sip/headers.h"

#include <sofia-sip/msg_header.h>
#include <sofia-sip/sip_header.h>

#include <algorithm>
#include <cctype>

#include "host/common.h"

namespace halvoran {
namespace {

bool is_unknown(const msg_header_t& header) { return header.sh_class == sip_unknown_class; }

constexpr const msg_hclass_t* not_headers[] = {
    sip_request_class, sip_status_class, sip_separator_class, sip_payload_class, sip_error_class};

// By full and compact name. Content-Type comes from its own variable.
constexpr std::string_view stack_headers[] = {"From",
                                              "f",
                                              "To",
                                              "t",
                                              "Call-ID",
                                              "i",
                                              "CSeq",
                                              "Via",
                                              "v",
                                              "Max-Forwards",
                                              "Content-Length",
                                              "l",
                                              "Content-Type",
                                              "c",
                                              "Route",
                                              "Record-Route",
                                              "Request-URI"};

}  // namespace

bool is_header_token(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](unsigned char each) {
    return std::isalnum(each) ||
           std::string_view("-.!%*_+`'~").find(static_cast<char>(each)) != std::string_view::npos;
  });
}

int response_status(nta_outgoing_t* request, const sip_t* response) {
  return response && response->sip_status ? response->sip_status->st_status
                                          : nta_outgoing_status(request);
}

bool is_stack_header(std::string_view name) {
  return std::ranges::any_of(stack_headers,
                             [&](std::string_view each) { return iequals(each, name); });
}

std::string_view header_name(const msg_header_t& header) {
  if (is_unknown(header)) return or_empty(header.sh_unknown->un_name);
  if (std::ranges::find(not_headers, header.sh_class) != std::end(not_headers)) return {};
  return or_empty(header.sh_class->hc_name);
}

bool header_named(const msg_header_t& header, std::string_view name) {
  const std::string_view full = header_name(header);
  if (!full.empty() && iequals(full, name)) return true;
  const char compact = is_unknown(header) ? '\0' : header.sh_class->hc_short[0];
  return compact && name.size() == 1 && iequals(std::string_view(&compact, 1), name);
}

std::string header_value(const msg_header_t& header) {
  if (is_unknown(header)) return std::string(or_empty(header.sh_unknown->un_value));
  std::string text(256, '\0');
  while (true) {
    const issize_t length =
        msg_header_field_e(text.data(), static_cast<isize_t>(text.size()), &header, 0);
    if (length < 0) return {};
    if (static_cast<size_t>(length) < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(length + 1);
  }
}

std::string url_text(const url_t* url) {
  su_home_t home[1] = {SU_HOME_INIT(home)};
  char* const text = url ? url_as_string(home, url) : nullptr;
  std::string result(or_empty(text));
  su_home_deinit(home);
  return result;
}

std::string one_line(std::string_view text) {
  std::string result(text);
  std::ranges::replace_if(
      result, [](char each) { return each == '\r' || each == '\n'; }, ' ');
  return result;
}

}  // namespace halvoran
