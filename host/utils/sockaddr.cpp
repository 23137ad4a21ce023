// Numeric socket addresses as texts: "1.2.3.4", "1.2.3.4:5060", "[::1]", "[::1]:5060" or "::1".
// Names are never resolved here. Any thread.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>

#include "halvoran/utils.h"
#include "host/common.h"
#include "support/guarded.h"

namespace {

// Absent for anything but 1 to 5 digits of a number up to 65535.
std::optional<uint16_t> port_number(const char* text) {
  // No port was written, which counts as port 0; a text that is present but empty is refused
  // below.
  if (!text) return 0;
  const size_t length = std::strlen(text);
  // The digits are checked before strtol, which by itself would accept a sign or leading blanks.
  // Five digits always fit a long, so "70000" is read whole and refused by the range check.
  if (length == 0 || length > 5 || std::strspn(text, "0123456789") != length) return std::nullopt;
  const long number = std::strtol(text, nullptr, 10);
  if (number > 65535) return std::nullopt;
  return static_cast<uint16_t>(number);
}

// Splits a copy, because the split writes terminators into its text and returns pointers into it.
// `address` is written only once both host and port have proved valid.
bool parse_into(hlv_sockaddr& address, const std::string& text) {
  std::string copy = text;
  char* host = nullptr;
  char* port_text = nullptr;
  if (!hlv_sockaddr_split_hostport(copy.data(), &host, &port_text)) return false;
  const auto port = port_number(port_text);
  if (!port) return false;
  // A bracketed host is IPv6 only.
  if (copy[0] != '[') {
    // IPv4 is tried first; a bare "::1" fails here and goes on to the IPv6 attempt below.
    sockaddr_in v4{};
    if (inet_pton(AF_INET, host, &v4.sin_addr) == 1) {
      v4.sin_family = AF_INET;
      v4.sin_port = htons(*port);
      std::memcpy(&address.storage, &v4, sizeof v4);
      address.size = sizeof v4;
      return true;
    }
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, host, &v6.sin6_addr) != 1) return false;
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(*port);
  std::memcpy(&address.storage, &v6, sizeof v6);
  address.size = sizeof v6;
  return true;
}

// What makes two addresses the same: family, address, port and, for IPv6, the scope. Fields
// that do not matter, like padding, are left out.
auto identity(const hlv_sockaddr& address) {
  std::string bytes;
  uint16_t port = 0;
  uint32_t scope = 0;
  const auto family = address.storage.ss_family;
  if (family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address.storage);
    bytes.assign(reinterpret_cast<const char*>(&v4.sin_addr), sizeof v4.sin_addr);
    port = ntohs(v4.sin_port);
  } else if (family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address.storage);
    bytes.assign(reinterpret_cast<const char*>(&v6.sin6_addr), sizeof v6.sin6_addr);
    port = ntohs(v6.sin6_port);
    scope = v6.sin6_scope_id;
  } else {
    // The fields of another family are not known here, so its stored bytes count as they are, up
    // to `size`.
    bytes.assign(reinterpret_cast<const char*>(&address.storage), address.size);
  }
  return std::tuple(family, bytes, port, scope);
}

}  // namespace

// Cuts `text` in place: "[::1]:5060" yields "::1" and "5060", and a null `*port` means that none
// was written. On 0 the text may already be cut and `*host` set, so callers must go by the result.
int hlv_sockaddr_split_hostport(char* text, char** host, char** port) {
  *host = nullptr;
  *port = nullptr;
  char* port_at = nullptr;
  if (text[0] == '[') {
    char* const close = std::strchr(text, ']');
    if (!close || close == text + 1) return 0;
    if (close[1] == ':') {
      port_at = close + 2;
    } else if (close[1] != '\0') {
      return 0;
    }
    *close = '\0';
    *host = text + 1;
  } else {
    char* const colon = std::strchr(text, ':');
    // More than one colon is a bare IPv6 address, which has no port.
    if (colon && !std::strchr(colon + 1, ':')) {
      *colon = '\0';
      port_at = colon + 1;
    }
    // Catches ":5060", whose host is empty once the colon is cut, as well as an empty text.
    if (text[0] == '\0') return 0;
    *host = text;
  }
  if (port_at && *port_at == '\0') return 0;
  *port = port_at;
  return 1;
}

// Returns 1 on success and 0 otherwise; a text that does not parse leaves the address cleared,
// with nothing of an earlier value.
int hlv_sockaddr_parse(hlv_sockaddr* address, const char* text) {
  *address = hlv_sockaddr{};
  if (!text) return 0;
  return support::guarded_or(0, [&] {
    if (parse_into(*address, text)) return 1;
    *address = hlv_sockaddr{};
    return 0;
  });
}

// The fallback is 1, so a comparison that cannot be completed reads as different, not as equal.
int hlv_sockaddr_cmp(const hlv_sockaddr* a, const hlv_sockaddr* b) {
  return support::guarded_or(1, [&] {
    const auto left = identity(*a);
    const auto right = identity(*b);
    return left == right ? 0 : left < right ? -1 : 1;
  });
}
