// The simulated phone's own SIP: a message as a start line, headers in order and a body; its
// text; and the reading of requests and responses from datagrams and from a TCP stream. Just
// enough SIP for MESSAGE requests outside a dialog. Plain values; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace phone {

struct header {
  std::string name;
  std::string value;
};
using headers = std::vector<header>;

// True when `a` and `b` are the same header name, by full or compact form, ignoring case.
bool same_header(std::string_view a, std::string_view b);

struct sip_message {
  // A request has a method and a Request-URI; a response has a status and a reason.
  std::string method;
  std::string uri;
  int status = 0;
  std::string reason;
  phone::headers headers;
  std::string body;

  bool is_request() const { return !method.empty(); }
  // The first header of that name, or none.
  const std::string* find(std::string_view name) const;
  // The first header of that name, empty when there is none.
  std::string value(std::string_view name) const;
  // Replaces every header of that name by one, at the place of the first.
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);
  // The message as sent, with a Content-Length of its body (any Content-Length header is
  // replaced).
  std::string text() const;
};

// Reads one whole message; none when the text is not a SIP message. The body is cut to
// Content-Length when that is shorter.
std::optional<sip_message> parse_sip(std::string_view text);

// The length of the first whole message at the start of a TCP stream: 0 while more must arrive,
// -1 when what is there cannot begin a message. Leading line breaks (keep-alives) are counted
// with the message.
long sip_frame_length(std::string_view stream);

// A parameter of a header value such as "branch" of a Via or "tag" of a From; empty when absent.
std::string header_parameter(std::string_view value, std::string_view name);
// The URI between angle brackets, or the value up to its first parameter.
std::string header_uri(std::string_view value);

// The response to `request` with `status`: its Via, From, To (with `to_tag` added when it has
// none), Call-ID and CSeq.
sip_message response_to(const sip_message& request, int status, std::string_view reason,
                        std::string_view to_tag);

}  // namespace phone
