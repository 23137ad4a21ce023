// SIP header values and URIs as phones send them in Contact, From and To: an input is two values
// on two lines. Besides not crashing, the comparison must be an equivalence: a URI that compares
// with any URI equals itself, and the comparison does not depend on the order of its arguments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "module/reqresp_parser.h"
#include "tests/fuzz/office.h"

namespace {

using namespace zorbel;

void read_value(std::string_view value) {
  const bracketed found = get_in_brackets_full(value);
  if (found.result == brackets::found) {
    // Both views lie within the value.
    if (found.uri.data() < value.data() ||
        found.uri.data() + found.uri.size() > value.data() + value.size()) {
      __builtin_trap();
    }
  }
  (void)get_in_brackets_uri(value);
  (void)parse_uri_full(value, "sip,sips");
  (void)parse_uri_full(value, "");
  (void)parse_name_addr(value, "sip,sips,pjsip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::office::get(fuzz::part::none);
  const std::string input(fuzz::text_of(data, size));
  const size_t line = input.find('\n');
  const std::string first = input.substr(0, line);
  const std::string second = line == input.npos ? "" : input.substr(line + 1);
  read_value(first);
  read_value(second);
  if (first.find('\0') != first.npos || second.find('\0') != second.npos) return 0;
  const int forward = uri_compare(first.c_str(), second.c_str());
  const int backward = uri_compare(second.c_str(), first.c_str());
  if (forward != backward) __builtin_trap();
  if (forward == 0 && uri_compare(first.c_str(), first.c_str()) != 0) __builtin_trap();
  return 0;
}
