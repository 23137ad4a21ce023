/*
 * Turns SIP text into messages and back, and finds where a message ends in a TCP stream. Reading
 * and framing share the same steps: leading line breaks are skipped, the blank line is located,
 * and the header block is parsed. Framing parses the headers alone to learn the declared length,
 * then checks whether that many body bytes have arrived. Header names are compared in their full
 * form without regard to case, so "v" and "Via" are one header in lookup, change and output. Text
 * that cannot be read gives an empty optional, or -1 from the framing.
 */
#include "tests/phone/sip.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace phone {
namespace {

struct compact_form {
  char letter;
  std::string_view name;
};

// The letters must be lower case, because full_name lowers the name before it compares.
constexpr compact_form compact_forms[] = {
    {'i', "Call-ID"},      {'m', "Contact"}, {'e', "Content-Encoding"}, {'l', "Content-Length"},
    {'c', "Content-Type"}, {'f', "From"},    {'s', "Subject"},          {'k', "Supported"},
    {'t', "To"},           {'v', "Via"},
};

// The sizes are compared first, as std::equal would otherwise read past the end of a shorter `b`.
// The casts matter because tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// An unknown single letter comes back unchanged and so matches only itself. The result points into
// the table or into the argument, which must outlive it.
std::string_view full_name(std::string_view name) {
  if (name.size() != 1) return name;
  for (const compact_form& each : compact_forms) {
    if (std::tolower(static_cast<unsigned char>(name[0])) == each.letter) return each.name;
  }
  return name;
}

// A carriage return is stripped only at the end, where it is left over when lines are split at the
// line feed.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Where the header block ends (the blank line) and how long its terminator is.
std::optional<std::pair<size_t, size_t>> end_of_headers(std::string_view text) {
  // A missing terminator is npos, the largest value, so the comparison below picks the one that
  // exists, or the earlier when both do.
  const size_t crlf = text.find("\r\n\r\n");
  const size_t lf = text.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
  if (lf < crlf) return std::pair{lf, size_t{2}};
  return std::pair{crlf, size_t{4}};
}

std::optional<long> number(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "5x", an empty text, "-1" and a value too large for long are
  // all refused.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::string_view skip_line_breaks(std::string_view text) {
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  return text;
}

}  // namespace

bool same_header(std::string_view a, std::string_view b) {
  return iequals(full_name(a), full_name(b));
}

// The pointer leads into the header list and is good only until the list changes.
const std::string* sip_message::find(std::string_view name) const {
  for (const header& each : headers) {
    if (same_header(each.name, name)) return &each.value;
  }
  return nullptr;
}

std::string sip_message::value(std::string_view name) const {
  const std::string* const found = find(name);
  return found ? *found : std::string();
}

void sip_message::set(std::string_view name, std::string value) {
  const auto first = std::find_if(headers.begin(), headers.end(),
                                  [&](const header& each) { return same_header(each.name, name); });
  if (first == headers.end()) {
    headers.push_back({std::string(name), std::move(value)});
    return;
  }
  // The first header keeps its place and its spelling: setting "l" where "Content-Length" stands
  // changes only the value.
  first->value = std::move(value);
  headers.erase(std::remove_if(first + 1, headers.end(),
                               [&](const header& each) { return same_header(each.name, name); }),
                headers.end());
}

void sip_message::remove(std::string_view name) {
  std::erase_if(headers, [&](const header& each) { return same_header(each.name, name); });
}

std::string sip_message::text() const {
  std::string out = is_request() ? method + " " + uri + " SIP/2.0\r\n"
                                 : "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
  for (const header& each : headers) {
    // The length is always counted from the body, so a stale header is left out here and a fresh
    // one is written last.
    if (same_header(each.name, "Content-Length")) continue;
    out += each.name + ": " + each.value + "\r\n";
  }
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return out + body;
}

std::optional<sip_message> parse_sip(std::string_view text) {
  text = skip_line_breaks(text);
  const auto end = end_of_headers(text);
  if (!end) return std::nullopt;
  // One character of the terminator is kept. After a carriage return it is trimmed off with the
  // last line; after a bare line feed it ends that line.
  std::string_view head = text.substr(0, end->first + 1);
  std::string_view body = text.substr(end->first + end->second);

  const size_t first_break = head.find('\n');
  const std::string_view start = trim(head.substr(0, first_break));
  // A message without headers has no line feed in its head. Without this case npos + 1 would wrap
  // to 0 and the start line would be read again as a header.
  head = first_break == std::string_view::npos ? std::string_view() : head.substr(first_break + 1);
  sip_message message;
  const size_t first_blank = start.find(' ');
  // This is the second blank, not the last of the line, so a reason such as "Not Found" stays
  // whole. In a request everything after it must be the version, so a URI with a blank is refused.
  const size_t last_blank = start.find(' ', first_blank + 1);
  if (first_blank == std::string_view::npos || last_blank == std::string_view::npos) {
    return std::nullopt;
  }
  if (start.starts_with("SIP/2.0 ")) {
    const auto status = number(start.substr(first_blank + 1, last_blank - first_blank - 1));
    if (!status || *status < 100 || *status > 699) return std::nullopt;
    message.status = static_cast<int>(*status);
    message.reason = start.substr(last_blank + 1);
  } else if (start.substr(last_blank + 1) == "SIP/2.0") {
    message.method = start.substr(0, first_blank);
    message.uri = start.substr(first_blank + 1, last_blank - first_blank - 1);
  } else {
    return std::nullopt;
  }

  while (!head.empty()) {
    const size_t line_end = head.find('\n');
    const std::string_view line = head.substr(0, line_end);
    head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 1);
    if (trim(line).empty()) continue;
    // A folded line continues the header before it, joined by one blank. A value that is still
    // empty gets no blank: "ID:" followed by "  17" reads as "17".
    if ((line.front() == ' ' || line.front() == '\t') && !message.headers.empty()) {
      std::string& value = message.headers.back().value;
      value += (value.empty() ? "" : " ") + std::string(trim(line));
      continue;
    }
    // Only the first colon separates, so the colons of a URI stay in the value.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)).empty()) {
      return std::nullopt;
    }
    message.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  if (const std::string* length = message.find("Content-Length")) {
    const auto declared = number(*length);
    if (!declared) return std::nullopt;
    // A body shorter than declared is accepted as it is. sip_frame_length relies on that, since it
    // passes the headers without any body.
    if (static_cast<size_t>(*declared) < body.size()) body = body.substr(0, *declared);
  }
  message.body = body;
  return message;
}

long sip_frame_length(std::string_view stream) {
  const std::string_view text = skip_line_breaks(stream);
  // The skipped line breaks are added back to the result, so that the caller can erase the message
  // and the breaks before it in one go.
  const size_t skipped = stream.size() - text.size();
  if (text.empty()) return 0;
  const auto end = end_of_headers(text);
  if (!end) return 0;
  const auto message = parse_sip(text.substr(0, end->first + end->second));
  if (!message) return -1;
  const std::string* const length = message->find("Content-Length");
  if (!length) return -1;  // A stream cannot tell where such a message ends.
  const auto declared = number(*length);
  if (!declared) return -1;
  // Counted from the start line: header block, terminator and declared body. Until that much has
  // arrived the answer is 0 and the caller should keep its bytes.
  const size_t whole = end->first + end->second + *declared;
  return whole <= text.size() ? static_cast<long>(skipped + whole) : 0;
}

std::string header_parameter(std::string_view value, std::string_view name) {
  // The search starts behind the angle brackets, so a parameter of the URI itself, as in
  // "<sip:a;tag=x>", is not taken for one of the header.
  const size_t after_uri = value.find('>');
  size_t at = after_uri == std::string_view::npos ? 0 : after_uri;
  while ((at = value.find(';', at)) != std::string_view::npos) {
    ++at;
    const size_t end = value.find_first_of(";,", at);
    const std::string_view parameter = trim(value.substr(at, end - at));
    const size_t equals = parameter.find('=');
    if (iequals(trim(parameter.substr(0, equals)), name)) {
      // A parameter without a value, such as "rport", gives an empty string, just like one that is
      // absent.
      return equals == std::string_view::npos ? std::string()
                                              : std::string(trim(parameter.substr(equals + 1)));
    }
  }
  return {};
}

std::string header_uri(std::string_view value) {
  const size_t open = value.find('<');
  if (open != std::string_view::npos) {
    const size_t close = value.find('>', open);
    // Without a closing bracket the length becomes huge and substr cuts it to the rest of the
    // value.
    return std::string(value.substr(open + 1, close - open - 1));
  }
  return std::string(trim(value.substr(0, value.find(';'))));
}

sip_message response_to(const sip_message& request, int status, std::string_view reason,
                        std::string_view to_tag) {
  sip_message response{.status = status, .reason = std::string(reason)};
  for (const header& each : request.headers) {
    // Every Via is copied in order, since the response finds its way back by them. They are
    // appended because set would fold them into one.
    if (same_header(each.name, "Via")) response.headers.push_back({"Via", each.value});
  }
  response.set("From", request.value("From"));
  std::string to = request.value("To");
  // A tag that the request already has is kept; a second one would name another dialog.
  if (header_parameter(to, "tag").empty() && !to_tag.empty()) to += ";tag=" + std::string(to_tag);
  response.set("To", to);
  response.set("Call-ID", request.value("Call-ID"));
  response.set("CSeq", request.value("CSeq"));
  return response;
}

}  // namespace phone
