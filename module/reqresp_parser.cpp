#include "module/reqresp_parser.h"

#include <algorithm>
#include <array>
#include <vector>

#include "halvoran/utils.h"
#include "module/common.h"

namespace zorbel {
namespace {

// Where the quoted string that opens at `text[open]` closes, or npos.
size_t closing_quote(std::string_view text, size_t open) {
  for (size_t at = open + 1; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return at;
    }
  }
  return std::string_view::npos;
}

std::string percent_decoded(const char* uri) {
  std::string copy = uri;
  hlv_uri_decode(copy.data());
  copy.resize(std::char_traits<char>::length(copy.c_str()));
  return copy;
}

bool host_names_equal(std::string_view a, std::string_view b) {
  const std::string first(a), second(b);
  hlv_sockaddr address1{}, address2{};
  const bool numeric1 = hlv_sockaddr_parse(&address1, first.c_str()) != 0;
  const bool numeric2 = hlv_sockaddr_parse(&address2, second.c_str()) != 0;
  if (numeric1 != numeric2) return false;
  if (!numeric1) return iequals(a, b);
  return hlv_sockaddr_cmp(&address1, &address2) == 0;
}

// Headers are compared as a set of whole "name=value" pieces, ignoring case and order: a piece
// of one that is merely a part of a piece of the other, or a repeated one, makes no match.
bool headers_equal(std::string_view a, std::string_view b) {
  const auto sorted = [](std::string_view text) {
    std::vector<std::string> pieces;
    for (const std::string_view piece : split(text, '&')) pieces.push_back(to_lower(piece));
    std::sort(pieces.begin(), pieces.end());
    return pieces;
  };
  return sorted(a) == sorted(b);
}

constexpr std::array<std::string_view, 4> must_match = {"maddr", "ttl", "user", "method"};

bool is_must_match(std::string_view name) {
  for (const std::string_view listed : must_match) {
    if (iequals(name, listed)) return true;
  }
  return false;
}

// The parameters of a URI, the first of each name counting, so that the comparison is the same
// whichever URI comes first.
std::vector<std::string_view> first_of_each_name(std::string_view params) {
  std::vector<std::string_view> pieces;
  for (const std::string_view piece : split(params, ';')) {
    const std::string_view name = split_once(piece, '=').head;
    const bool repeated = std::any_of(pieces.begin(), pieces.end(), [&](std::string_view seen) {
      return iequals(split_once(seen, '=').head, name);
    });
    if (!repeated) pieces.push_back(piece);
  }
  return pieces;
}

bool params_equal(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return true;
  const auto pieces_a = first_of_each_name(a);
  const auto pieces_b = first_of_each_name(b);
  const auto find_in_b = [&](std::string_view name) -> const std::string_view* {
    for (const std::string_view& piece : pieces_b) {
      if (iequals(split_once(piece, '=').head, name)) return &piece;
    }
    return nullptr;
  };
  bool matched[must_match.size()] = {};
  for (const std::string_view piece : pieces_a) {
    const auto [name, value] = split_once(piece, '=');
    const std::string_view* const other = find_in_b(name);
    if (other) {
      if (!iequals(value.value_or(""), split_once(*other, '=').tail.value_or(""))) return false;
    } else if (is_must_match(name)) {
      return false;
    }
    for (size_t index = 0; index < must_match.size(); ++index) {
      if (iequals(name, must_match[index])) matched[index] = true;
    }
  }
  for (const std::string_view piece : pieces_b) {
    const std::string_view name = split_once(piece, '=').head;
    for (size_t index = 0; index < must_match.size(); ++index) {
      if (iequals(name, must_match[index]) && !matched[index]) return false;
    }
  }
  return true;
}

// A host part without its parameters and headers, and those two.
struct host_part {
  std::string_view host, params, headers;
};

host_part split_host_part(std::string_view text) {
  host_part part;
  const auto [host, params] = split_once(text, ';');
  part.host = host;
  if (params && !params->empty()) {
    const auto [own, headers] = split_once(*params, '?');
    part.params = own;
    part.headers = headers.value_or("");
  } else {
    const auto [own, headers] = split_once(host, '?');
    part.host = own;
    part.headers = headers.value_or("");
  }
  return part;
}

}  // namespace

bracketed get_in_brackets_full(std::string_view text) {
  if (text.empty()) return {brackets::absent, {}, {}};
  size_t search = 0;
  for (;;) {
    const size_t open = text.find_first_of("\"<", search);
    if (open == std::string_view::npos || text[open] == '<') break;
    const size_t close = closing_quote(text, open);
    if (close == std::string_view::npos) {
      KVEX_LOG("No closing quote found in '%.*s'\n", static_cast<int>(text.size()), text.data());
      return {brackets::unbalanced, {}, {}};
    }
    search = close + 1;
  }
  const size_t open = text.find('<', search);
  if (open != std::string_view::npos) {
    const size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) {
      KVEX_LOG("No closing bracket found in '%.*s'\n", static_cast<int>(text.size()), text.data());
      return {brackets::unbalanced, {}, {}};
    }
    return {brackets::found, text.substr(open + 1, close - open - 1), text.substr(close + 1)};
  }
  const size_t close = text.find('>');
  if (close != std::string_view::npos) return {brackets::found, text.substr(0, close), {}};
  return {brackets::absent, text, {}};
}

std::string_view get_in_brackets_uri(std::string_view text) {
  const bracketed found = get_in_brackets_full(text);
  return found.result == brackets::found ? found.uri : text;
}

host_and_port parse_uri_full(std::string_view uri, std::string_view schemes) {
  if (uri.empty()) return {false, {}};
  bool ok = true;
  if (!schemes.empty()) {
    ok = false;
    for (const std::string_view scheme : split(schemes, ',')) {
      if (istarts_with(uri, scheme)) {
        uri.remove_prefix(scheme.size());
        ok = true;
        break;
      }
    }
    if (!ok) {
      KVEX_LOG("No supported scheme found in '%.*s' using the scheme[s] %.*s\n",
               static_cast<int>(uri.size()), uri.data(), static_cast<int>(schemes.size()),
               schemes.data());
    }
  }
  std::string_view host = split_once(uri, '@').tail.value_or(uri);
  if (const size_t question = host.rfind('?'); question != std::string_view::npos) {
    host = host.substr(0, question);
  }
  host = split_once(host, ';').head;
  return {ok, host};
}

host_and_port parse_name_addr(std::string_view value, std::string_view schemes) {
  const bracketed found = get_in_brackets_full(value);
  return parse_uri_full(found.result == brackets::unbalanced ? std::string_view() : found.uri,
                        schemes);
}

int uri_compare(const char* uri1, const char* uri2) {
  if (!uri1 || !uri2) return 1;
  const std::string first = percent_decoded(uri1);
  const std::string second = percent_decoded(uri2);
  const auto [scheme1, rest1] = split_once(first, ':');
  const auto [scheme2, rest2] = split_once(second, ':');
  if (scheme1 != scheme2 || (scheme1 != "sip" && scheme1 != "sips")) return 1;
  if (!rest1 || !rest2 || rest1->empty() || rest2->empty()) return 1;

  const auto [user1, after_user1] = split_once(*rest1, '@');
  const auto [user2, after_user2] = split_once(*rest2, '@');
  if (after_user1.has_value() != after_user2.has_value()) return 1;
  if (after_user1 && user1 != user2) return 1;
  const host_part part1 = split_host_part(after_user1.value_or(*rest1));
  const host_part part2 = split_host_part(after_user2.value_or(*rest2));

  if (!host_names_equal(part1.host, part2.host)) return 1;
  if (!headers_equal(part1.headers, part2.headers)) return 1;
  if (!params_equal(part1.params, part2.params)) return 1;
  return 0;
}

}  // namespace zorbel
