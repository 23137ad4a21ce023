// The one handler for exceptions at each entry from C code: the host, or a library's callback.
#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "halvoran/logger.h"

namespace support {

// By default, the place of the call whose argument it is.
struct call_site {
  const char* file = __builtin_FILE();
  int line = __builtin_LINE();
  const char* function = __builtin_FUNCTION();
};

// Runs `body`. An exception, in practice exhausted memory, is logged and goes no further.
template <class Body>
void guarded(Body&& body, call_site site = {}) noexcept {
  try {
    body();
  } catch (const std::bad_alloc&) {
    hlv_log(HLV_LOG_ERROR, site.file, site.line, site.function,
            "Memory Allocation Failure in function %s at line %d of %s\n", site.function, site.line,
            site.file);
  } catch (const std::exception& error) {
    hlv_log(HLV_LOG_ERROR, site.file, site.line, site.function, "Unexpected failure: %s\n",
            error.what());
  }
}

// The same for a body with a result, which is `on_failure` after an exception.
template <class Body, class Result = std::invoke_result_t<Body>>
Result guarded_or(std::type_identity_t<Result> on_failure, Body&& body,
                  call_site site = {}) noexcept {
  guarded([&] { on_failure = body(); }, site);
  return on_failure;
}

}  // namespace support
