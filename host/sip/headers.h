// The headers of a parsed message as names and texts. Any thread, one message at a time.
#pragma once

#include <sofia-sip/nta.h>
#include <sofia-sip/sip.h>

#include <string>
#include <string_view>

namespace halvoran {

// The header's name as a message variable: the parser's full name for a header that it knows, the
// name as received for one that it does not. Empty for what is not a header: the request line,
// the separator, the body and a header that did not parse.
std::string_view header_name(const msg_header_t& header);

// Whether the header is `name`, by its full or its compact name, ignoring case.
bool header_named(const msg_header_t& header, std::string_view name);

// The header's value as it would be sent.
std::string header_value(const msg_header_t& header);

// A URL as text; empty for none.
std::string url_text(const url_t* url);

// `text` with each CR and LF replaced by a blank, so that it cannot end a header line.
std::string one_line(std::string_view text);

// Whether `name` may be a header's name: a token of the grammar.
bool is_header_token(std::string_view name);

// The final or provisional status that answers `request`: the response's, or the transaction's
// own where there is no response (a time-out, a failure to send).
int response_status(nta_outgoing_t* request, const sip_t* response);

// Whether the stack writes the header `name` (full or compact) itself, so that a header of that
// name from a variable would contradict it or send the request elsewhere.
bool is_stack_header(std::string_view name);

// The first of the message's fragments, which lead through every header to the body.
inline const msg_header_t* first_fragment(const sip_t& sip) {
  return reinterpret_cast<const msg_header_t*>(sip.sip_request);
}

}  // namespace halvoran
