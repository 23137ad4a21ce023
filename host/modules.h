// What the host's registries need of the module loader. Any thread.
#pragma once

#include <string>

struct hlv_module;

namespace halvoran {

// Marks the start of a call into `module` (a CLI command, a manager action, an application, a
// detached thread), which keeps it in use until module_call_end. False, and nothing to end, once
// the module is being unloaded or the host is stopping. Null is the host itself and always succeeds
// until the host stops.
bool module_call_begin(hlv_module* module);
void module_call_end(hlv_module* module);

// A module file name such as "res_pjsip.so" that a family of the host itself stands for, so that
// hlv_module_check finds it running while `running` is true.
void set_builtin_module_running(const std::string& file_name, bool running);

}  // namespace halvoran
