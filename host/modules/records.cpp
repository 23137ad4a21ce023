// Module records, use counts and the gate of calls into a module.
#include "host/modules/records.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "host/common.h"

using namespace halvoran;

struct hlv_module {
  module_record record;
  // Guarded by `records_lock`.
  module_state state = module_state::closed;
  int references = 0;
  int calls[2] = {0, 0};  // Indexed by call_kind.
};

namespace {

std::mutex records_lock;
std::condition_variable calls_ended;
std::map<std::string, std::unique_ptr<hlv_module>> records;
std::set<std::string> builtin_running;
bool host_stopping = false;

// Set by the loader around dlopen, which the loader alone calls.
hlv_module* expected = nullptr;
hlv_module_info* registered = nullptr;

bool accepts_calls(module_state state) {
  return state == module_state::loading || state == module_state::running;
}

int& calls_of(hlv_module& module, call_kind kind) {
  return module.calls[kind == call_kind::request ? 0 : 1];
}

std::string with_suffix(std::string name) {
  if (!name.ends_with(".so")) name += ".so";
  return name;
}

}  // namespace

namespace halvoran {

hlv_module& module_for(const std::string& file_name) {
  const std::scoped_lock lock(records_lock);
  auto& slot = records[file_name];
  if (!slot) {
    slot = std::make_unique<hlv_module>();
    slot->record.file_name = file_name;
  }
  return *slot;
}

module_record& record_of(hlv_module& module) { return module.record; }

std::vector<hlv_module*> all_modules() {
  const std::scoped_lock lock(records_lock);
  std::vector<hlv_module*> modules;
  modules.reserve(records.size());
  for (auto& [name, module] : records) modules.push_back(module.get());
  return modules;
}

std::vector<module_summary> module_summaries() {
  const std::scoped_lock lock(records_lock);
  std::vector<module_summary> summaries;
  for (auto& [file_name, module] : records) {
    const hlv_module_info* const info = module->record.info;
    summaries.push_back({file_name, info && info->name ? info->name : "",
                         info && info->description ? info->description : "", module->references,
                         module->state});
  }
  return summaries;
}

void set_library(hlv_module& module, void* library, hlv_module_info* info) {
  const std::scoped_lock lock(records_lock);
  module.record.library = library;
  module.record.info = info;
  if (library) {
    module.record.last_library = library;
    module.record.last_info = info;
  }
}

module_state state_of(hlv_module& module) {
  const std::scoped_lock lock(records_lock);
  return module.state;
}

void set_state(hlv_module& module, module_state state) {
  const std::scoped_lock lock(records_lock);
  module.state = state;
}

int use_count(hlv_module& module) {
  const std::scoped_lock lock(records_lock);
  return module.references;
}

void wait_for_calls(hlv_module& module, call_kind kind) {
  std::unique_lock lock(records_lock);
  calls_ended.wait(lock, [&] { return calls_of(module, kind) == 0; });
}

void set_host_stopping(bool stopping) {
  const std::scoped_lock lock(records_lock);
  host_stopping = stopping;
}

void expect_registration(hlv_module& module) {
  expected = &module;
  registered = nullptr;
}

hlv_module_info* collect_registration() {
  expected = nullptr;
  return std::exchange(registered, nullptr);
}

bool module_call_begin(hlv_module* module, call_kind kind) {
  const std::scoped_lock lock(records_lock);
  if (host_stopping) return false;
  if (!module) return true;
  if (!accepts_calls(module->state)) return false;
  ++calls_of(*module, kind);
  return true;
}

void module_call_end(hlv_module* module, call_kind kind) {
  if (!module) return;
  const std::scoped_lock lock(records_lock);
  --calls_of(*module, kind);
  calls_ended.notify_all();
}

void set_builtin_module_running(const std::string& file_name, bool running) {
  const std::scoped_lock lock(records_lock);
  if (running) {
    builtin_running.insert(with_suffix(file_name));
  } else {
    builtin_running.erase(with_suffix(file_name));
  }
}

std::string module_name(hlv_module* module) {
  if (!module) return "";
  const std::scoped_lock lock(records_lock);
  const hlv_module_info* const info = module->record.info;
  return info && info->name ? info->name : module->record.file_name;
}

}  // namespace halvoran

void hlv_module_register(hlv_module_info* info) {
  if (!info) return;
  // A library linked into the host itself registers while the program starts, with nothing being
  // opened: it gets a record of its own name, so that its use counts work, but is never loaded.
  if (!expected) {
    const std::string file_name = with_suffix(info->name ? info->name : "unnamed");
    info->self = &module_for(file_name);
    return;
  }
  if (registered) {
    HLV_LOG(HLV_LOG_WARNING, "Module '%s' registered more than once; keeping the first\n",
            expected->record.file_name.c_str());
    return;
  }
  info->self = expected;
  registered = info;
}

void hlv_module_ref(hlv_module* module) {
  if (!module) return;
  const std::scoped_lock lock(records_lock);
  ++module->references;
}

void hlv_module_unref(hlv_module* module) {
  if (!module) return;
  const std::scoped_lock lock(records_lock);
  if (module->references > 0) --module->references;
}

int hlv_module_check(const char* file_name) {
  if (!file_name) return 0;
  const std::string name = with_suffix(file_name);
  const std::scoped_lock lock(records_lock);
  if (builtin_running.contains(name)) return 1;
  const auto found = records.find(name);
  return found != records.end() && found->second->state == module_state::running ? 1 : 0;
}
