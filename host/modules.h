// What the host's registries need of the module loader. Any thread.
#pragma once

#include <string>

struct hlv_module;

namespace halvoran {

// A request (a CLI command, a manager action, an application) is waited for before the module's
// unload runs; a thread that the module started is waited for after it, before the library is
// closed, since the module's unload is what tells such a thread to end.
enum class call_kind { request, thread };

// Marks the start of a call into `module`, which keeps it in use until module_call_end with the
// same kind. False, and nothing to end, once the module is being unloaded or the host is stopping.
// Null is the host itself and always succeeds until the host stops.
bool module_call_begin(hlv_module* module, call_kind kind = call_kind::request);
void module_call_end(hlv_module* module, call_kind kind = call_kind::request);

// Holds a call for a scope; `begun()` says whether it may go ahead.
class module_call {
 public:
  explicit module_call(hlv_module* module, call_kind kind = call_kind::request)
      : module_(module), kind_(kind), begun_(module_call_begin(module, kind)) {}
  module_call(const module_call&) = delete;
  module_call& operator=(const module_call&) = delete;
  ~module_call() {
    if (begun_) module_call_end(module_, kind_);
  }

  bool begun() const { return begun_; }

 private:
  hlv_module* module_;
  call_kind kind_;
  bool begun_;
};

// A module file name such as "res_pjsip.so" that a family of the host itself stands for, so that
// hlv_module_check finds it running while `running` is true.
void set_builtin_module_running(const std::string& file_name, bool running);

// The name that a module registered, or "" for the host itself.
std::string module_name(hlv_module* module);

}  // namespace halvoran
