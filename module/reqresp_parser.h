// SIP header values and URIs: what lies in angle brackets, the host and port of a URI, and whether
// two URIs are the same by the comparison rules of SIP. Any thread; no state.
#pragma once

#include <string>
#include <string_view>

namespace zorbel {

enum class brackets { found, absent, unbalanced };

struct bracketed {
  brackets result;
  std::string_view uri;      // Between the brackets; with `absent`, the whole text.
  std::string_view residue;  // What follows the closing bracket.
};

// Finds the URI of a name-addr such as `"Bob <x>" <sip:bob@host>;tag=1`. A quoted display name may
// hold brackets. An unbalanced text is logged.
bracketed get_in_brackets_full(std::string_view text);

// The URI in brackets, or the text itself when there are none or they are unbalanced.
std::string_view get_in_brackets_uri(std::string_view text);

// The host and port of `uri` after one of `schemes` (names separated by commas, compared ignoring
// case; the first that begins the URI is taken, and the colon after it stays). Empty when the URI
// is empty or no scheme matched, which is logged.
struct host_and_port {
  bool ok;
  std::string_view value;
};
host_and_port parse_uri_full(std::string_view uri, std::string_view schemes);

// The same for the URI of a header value, in brackets or not.
host_and_port parse_name_addr(std::string_view value, std::string_view schemes);

// 0 when the two SIP URIs are the same, 1 when they differ. Both are percent-decoded first; user
// parts compare with case, hosts without case or as socket addresses, and the parameters maddr,
// ttl, user and method must match where either has them; a parameter named twice counts the first
// time. Headers compare as a set of whole pieces, ignoring case. The order of the two is no matter.
int uri_compare(const char* uri1, const char* uri2);

}  // namespace zorbel
