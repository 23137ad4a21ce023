// The writers that every section of the configuration document shares: values inside and outside
// accounts, file URLs, the conflict attribute and the application-server account.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

#include "module/phone_utils.h"
#include "users/phone_users/document/document.h"
#include "users/phone_users/network.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// A phone's firmware keeps only this much of an account value.
constexpr size_t max_account_value = 255;

constexpr std::array<std::string_view, 5> entities = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};

// Whether XML allows the character of that code point in a document.
bool is_xml_character(uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Whether `text` begins with "&#" and decimal digits, or "&#x" and hexadecimal ones, then ';', and
// names a character that XML allows: a parser refuses a reference to any other.
bool begins_character_reference(std::string_view text) {
  if (!text.starts_with("&#")) return false;
  size_t at = 2;
  const bool hexadecimal = at < text.size() && text[at] == 'x';
  if (hexadecimal) ++at;
  const size_t first_digit = at;
  uint32_t code = 0;
  for (; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (!(hexadecimal ? std::isxdigit(c) : std::isdigit(c))) break;
    const uint32_t digit = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
    // Past the last code point the value only has to stay too large.
    code = std::min<uint32_t>(code * (hexadecimal ? 16 : 10) + digit, 0x110000);
  }
  return at > first_digit && at < text.size() && text[at] == ';' && is_xml_character(code);
}

// An '&' that a parser already reads as the start of a reference is left as it is, so that values
// that were escaped by hand keep working.
bool begins_reference(std::string_view text) {
  for (const std::string_view entity : entities) {
    if (text.starts_with(entity)) return true;
  }
  return begins_character_reference(text);
}

}  // namespace

std::string xml_value(std::string_view value) {
  std::string written;
  written.reserve(value.size());
  for (size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    if (c == '<') {
      written += "&lt;";
    } else if (c == '"') {
      written += "&quot;";
    } else if (c == '&' && !begins_reference(value.substr(at))) {
      written += "&amp;";
    } else {
      written += c;
    }
  }
  return written;
}

std::string xml_account_value(std::string_view value) {
  return phone_utils_xml_escape(value, max_account_value);
}

const char* conflict_text(const phone_user& user) {
  return user.lock_preferences ? "freeze" : "replace";
}

std::string remote_url(std::string_view prefix, std::string_view name) {
  // A name that is a path of the server's own, or a whole URL, stands alone.
  if (name.starts_with('/') || name.find("//") != std::string_view::npos) return std::string(name);
  return std::string(prefix) + std::string(name);
}

// The phone's name, PIN and line are cut and fully escaped as account values; the server's own
// values only so far as they would break the document.
void write_appconfig_account(document_build& build, const phone_network& network) {
  const phone_user& user = build.user;
  build.out += "<account ";
  if (!build.server_uuid.empty()) {
    build.out += format("server_uuid=\"%s\" ", xml_value(build.server_uuid).c_str());
  }
  build.out += format("account_id=\"%s\" ", xml_account_value(user.lines[0].name).c_str());
  build.out += format("username=\"%s\" ", xml_account_value(user.name).c_str());
  build.out += format("password=\"%s\" ", xml_account_value(user.pin).c_str());
  build.out += format("appserver=\"zasp://%s/json\" apiformat=\"json\" />\n",
                      xml_value(network.registration_address).c_str());
}

}  // namespace zorbel
