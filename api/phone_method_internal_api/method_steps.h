// The steps that several built-in methods take alike: reading the text parameters that a method
// requires, writing a count, building a result that may run out of memory, and answering an
// error. Any thread; a method's response belongs to the call that runs it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/phone_request_halvoran/responses.h"
#include "module/common.h"
#include "support/guarded.h"
#include "support/json.h"

namespace zorbel {

// Replaces `response` with the error `code` and its detail. -1, the result of a method that failed.
inline int answer_error(std::string& response, const std::string& method, int32_t code,
                        std::string_view detail) {
  create_error_response_json(response, method, code, detail);
  return -1;
}

// A number as phones read counts: a JSON text of its decimal digits.
inline json decimal(int64_t number) { return json(std::to_string(number)); }

// The text parameters `names`, read in order. The first that is absent or not a text is answered
// 10011 with its name as the detail, and then there are none.
template <size_t N>
std::optional<std::array<std::string, N>> required_texts(const json& parameters,
                                                         const char* const (&names)[N],
                                                         std::string& response,
                                                         const std::string& method) {
  std::array<std::string, N> values;
  for (size_t each = 0; each < N; ++each) {
    std::optional<std::string> value = parameters[names[each]].as_string();
    if (!value) {
      answer_error(response, method, request_parameters_not_found, names[each]);
      return std::nullopt;
    }
    values[each] = std::move(*value);
  }
  return values;
}

// Runs `build`, which fills the caller's result. False when it ran out of memory, which is logged
// as a failure of the caller.
template <class Build>
bool built(Build&& build, call_site site = {}) {
  return guarded_or(
      false,
      [&] {
        build();
        return true;
      },
      site);
}

}  // namespace zorbel
