// The registry of applications, and the splitting of their arguments.
#include "host/pbx/applications.h"

#include "halvoran/module.h"
#include "halvoran/pbx.h"
#include "host/common.h"
#include "host/modules.h"
#include "host/pbx/call_registry.h"
#include "host/pbx/interpreter.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

struct application {
  host_application host = nullptr;
  int (*execute)(hlv_channel* channel, const char* data) = nullptr;
  hlv_module* module = nullptr;
};

call_registry<application>& applications() {
  static call_registry<application> registry;
  return registry;
}

// A use of the module for a scope, so that `module unload` refuses it meanwhile.
class module_use {
 public:
  explicit module_use(hlv_module* module) : module_(module) { hlv_module_ref(module_); }
  module_use(const module_use&) = delete;
  module_use& operator=(const module_use&) = delete;
  ~module_use() { hlv_module_unref(module_); }

 private:
  hlv_module* module_;
};

int run(run_frame& frame, std::string_view name, const application& called, std::string_view data,
        bool substitute_data) {
  if (called.host) return called.host(frame, data);
  const module_call in_use(called.module);
  if (!in_use.begun()) {
    HLV_LOG(HLV_LOG_WARNING, "Application '%.*s' is being unloaded\n",
            static_cast<int>(name.size()), name.data());
    return -1;
  }
  const module_use used(called.module);
  const std::string given = substitute_data ? substitute(frame, data) : std::string(data);
  return called.execute(frame.channel, given.c_str());
}

}  // namespace

namespace halvoran {

bool register_host_application(std::string_view name, host_application execute) {
  return applications().add(name, {.host = execute});
}

void unregister_host_application(std::string_view name) { applications().remove(name); }

int execute_application(run_frame& frame, std::string_view name, std::string_view data,
                        bool substitute_data) {
  const auto result = applications().call(name, [&](const application& called) {
    return run(frame, name, called, data, substitute_data);
  });
  if (!result) {
    HLV_LOG(HLV_LOG_WARNING, "There is no application '%.*s'\n", static_cast<int>(name.size()),
            name.data());
  }
  return result.value_or(-1);
}

}  // namespace halvoran

int hlv_register_application2(const char* name, int (*execute)(hlv_channel*, const char*),
                              hlv_module* module) {
  if (!name || !*name || !execute) return -1;
  bool taken = false;
  const int result = guarded_or(-1, [&] {
    taken = !applications().add(name, {.execute = execute, .module = module});
    return taken ? -1 : 0;
  });
  if (taken) HLV_LOG(HLV_LOG_WARNING, "Application '%s' is already registered\n", name);
  return result;
}

int hlv_unregister_application(const char* name) {
  if (!name) return -1;
  return applications().remove(name) ? 0 : -1;
}

unsigned __hlv_app_separate_args(char* text, char delimiter, char** arguments, unsigned capacity) {
  if (!text || !*text || !arguments || capacity == 0) return 0;
  unsigned count = 0;
  arguments[count++] = text;
  char* written = text;
  bool quoted = false;
  int depth = 0;
  for (const char* read = text; *read; ++read) {
    const char c = *read;
    if (c == '\\' && read[1]) {
      *written++ = *++read;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == delimiter && !quoted && depth == 0 && count < capacity) {
      *written++ = '\0';
      arguments[count++] = written;
    } else {
      if (!quoted && c == '(') ++depth;
      if (!quoted && c == ')' && depth > 0) --depth;
      *written++ = c;
    }
  }
  *written = '\0';
  return count;
}
