// The module loader: dlopen, registration, load order, and unloading that really closes.
#include "host/modules/loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <tuple>

#include "host/common.h"
#include "host/modules/records.h"
#include "host/service.h"
#include "support/guarded.h"

namespace halvoran {
namespace {

// Where a module without HLV_MODFLAG_LOAD_ORDER stands among those with it.
constexpr int default_priority = 128;

// Held for the whole of a load, unload or reload, so that these never overlap. The mutex is not
// recursive: code that already holds it calls load_locked and unload_locked, not the public
// functions, and a module's load or unload must not call those either.
std::mutex loader_lock;
// Numbers the successful loads from 1 and never goes back. unload_all_modules uses the numbers to
// stop the newest first.
int loads = 0;

std::string last_dl_error() {
  const char* const error = dlerror();
  // dlerror returns null when no error is pending, and a std::string cannot be made from null.
  return error ? error : "unknown error";
}

// Why a library that registered `info` is no module of this host; null when it is one.
const char* refusal_of(const hlv_module_info* info) {
  if (!info) return "It registered nothing";
  if (!info->key || std::strcmp(info->key, HALVORAN_MODULE_KEY) != 0) return "It lacks the key";
  // reload is not required, because reload_module can unload and load instead.
  if (!info->load || !info->unload) return "It has no load or unload";
  return nullptr;
}

// Opens the library and binds what its constructor registered. "" on success, else why not.
std::string open_library(hlv_module& module, const std::string& path) {
  module_record& record = record_of(module);
  // A library registers from its constructor, which runs inside dlopen. So the expectation is set
  // before the call, and what arrived is collected right after it, even when the library did not
  // open.
  expect_registration(module);
  // RTLD_NOW makes a missing symbol fail here and not at some later call; load_all_modules relies
  // on this to find out which libraries must wait for another.
  void* const library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  hlv_module_info* info = collect_registration();
  if (!library) return last_dl_error();
  // Still mapped since it was closed, because another library binds to it: no constructor ran.
  if (!info && library == record.last_library) info = record.last_info;
  if (const char* const refusal = refusal_of(info)) {
    dlclose(library);
    return refusal;
  }
  if (info->flags & HLV_MODFLAG_GLOBAL_SYMBOLS) {
    // Opening it again with RTLD_GLOBAL makes its symbols global; the second reference goes again.
    if (void* const again = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL)) {
      dlclose(again);
    }
  }
  set_library(module, library, info);
  return "";
}

void close_library(hlv_module& module) {
  // The state changes first so that no new call can begin; otherwise the waits below might never
  // come to an end.
  set_state(module, module_state::closed);
  wait_for_calls(module, call_kind::request);
  wait_for_calls(module, call_kind::thread);
  module_record& record = record_of(module);
  // Copied because set_library clears the record, which must no longer point into the library when
  // dlclose unmaps it.
  void* const library = record.library;
  set_library(module, nullptr, nullptr);
  if (library) dlclose(library);
}

const char* name_of(hlv_module& module) { return record_of(module).file_name.c_str(); }

// Runs the module's load and closes it again unless it runs.
module_outcome start_module(hlv_module& module) {
  // Belongs to the library, so it must not be used once close_library has run. The messages after
  // that take the name from the record, which stays.
  hlv_module_info& info = *record_of(module).info;
  set_state(module, module_state::loading);
  // An exception from load counts as a failure to load.
  const int status = guarded_or(HLV_MODULE_LOAD_FAILURE, [&] { return info.load(); });
  if (status == HLV_MODULE_LOAD_SUCCESS) {
    record_of(module).load_sequence = ++loads;
    set_state(module, module_state::running);
    __hlv_verbose(__FILE_NAME__, __LINE__, __func__, 1, "Loaded %s => (%s)\n", name_of(module),
                  or_empty(info.description).data());
    return {true, format("Loaded %s\n", name_of(module))};
  }
  close_library(module);
  if (status == HLV_MODULE_LOAD_DECLINE) {
    // Set after close_library, which leaves the state at closed and would overwrite this one.
    set_state(module, module_state::declined);
    HLV_LOG(HLV_LOG_NOTICE, "Module '%s' declined to load\n", name_of(module));
    return {false, format("Module '%s' declined to load\n", name_of(module))};
  }
  set_state(module, module_state::failed);
  HLV_LOG(HLV_LOG_ERROR, "Module '%s' failed to load\n", name_of(module));
  return {false, format("Module '%s' failed to load\n", name_of(module))};
}

// Waits for the calls under way around the module's unload, then closes it.
void stop_module(hlv_module& module) {
  hlv_module_info& info = *record_of(module).info;
  set_state(module, module_state::unloading);
  // Requests end before unload runs, so none of them sees the module half taken down. Threads are
  // waited for in close_library, after unload has told them to end.
  wait_for_calls(module, call_kind::request);
  guarded([&] { info.unload(); });
  close_library(module);
  __hlv_verbose(__FILE_NAME__, __LINE__, __func__, 1, "Unloaded %s\n", name_of(module));
}

hlv_module* running_module(const std::string& file_name) {
  for (hlv_module* each : all_modules()) {
    // Only a running module counts: one that declined, failed or was closed may be loaded again
    // under the same name.
    if (record_of(*each).file_name == file_name && state_of(*each) == module_state::running) {
      return each;
    }
  }
  return nullptr;
}

module_outcome load_locked(const std::string& file_name) {
  if (running_module(file_name))
    return {false, format("Module '%s' is already running\n", file_name.c_str())};
  const std::string& directory = settings().module_directory;
  const std::string path = directory + "/" + file_name;
  if (directory.empty() || !std::filesystem::is_regular_file(path)) {
    return {false, format("No such module '%s'\n", file_name.c_str())};
  }
  hlv_module& module = module_for(file_name);
  const std::string error = open_library(module, path);
  if (!error.empty()) {
    HLV_LOG(HLV_LOG_ERROR, "Unable to open module '%s': %s\n", file_name.c_str(), error.c_str());
    set_state(module, module_state::failed);
    return {false, format("Unable to open module '%s': %s\n", file_name.c_str(), error.c_str())};
  }
  return start_module(module);
}

module_outcome unload_locked(const std::string& file_name) {
  hlv_module* const module = running_module(file_name);
  if (!module) return {false, format("Module '%s' is not running\n", file_name.c_str())};
  // A module in use is refused at once and goes on running; nothing waits for its users here.
  if (const int users = use_count(*module); users > 0) {
    return {false, format("Module '%s' is in use (%d) and cannot be unloaded\n", file_name.c_str(),
                          users)};
  }
  stop_module(*module);
  return {true, format("Unloaded %s\n", file_name.c_str())};
}

}  // namespace

std::string module_file_name(std::string name) {
  // "chat" and "chat.so" name the same module.
  if (!name.ends_with(".so")) name += ".so";
  return name;
}

module_outcome load_module(const std::string& name) {
  const std::scoped_lock lock(loader_lock);
  return load_locked(module_file_name(name));
}

module_outcome unload_module(const std::string& name) {
  const std::scoped_lock lock(loader_lock);
  return unload_locked(module_file_name(name));
}

module_outcome reload_module(const std::string& name) {
  const std::scoped_lock lock(loader_lock);
  const std::string file_name = module_file_name(name);
  hlv_module* const module = running_module(file_name);
  if (!module) return {false, format("Module '%s' is not running\n", file_name.c_str())};
  hlv_module_info& info = *record_of(*module).info;
  if (info.reload) {
    // Keeps the module in use during its own reload. If the call may not begin, the status is -1
    // and the answer is a failure.
    const module_call call(module);
    const int status = call.begun() ? guarded_or(-1, [&] { return info.reload(); }) : -1;
    if (status == 0) return {true, format("Reloaded %s\n", file_name.c_str())};
    return {false, format("Module '%s' failed to reload\n", file_name.c_str())};
  }
  module_outcome unloaded = unload_locked(file_name);
  // When the unload is refused the module is still running and that refusal is the answer. Once it
  // is unloaded, a failed load leaves it out.
  if (!unloaded.ok) return unloaded;
  return load_locked(file_name);
}

void load_all_modules(const std::string& directory) {
  const std::scoped_lock lock(loader_lock);
  std::error_code failure;
  std::vector<std::string> pending;
  // With an error code the iterator does not throw on a directory that cannot be opened; it is
  // simply empty, and nothing is loaded.
  for (const auto& each : std::filesystem::directory_iterator(directory, failure)) {
    const std::string file_name = each.path().filename().string();
    if (file_name.ends_with(".so") && each.is_regular_file()) pending.push_back(file_name);
  }
  // Directory order is arbitrary; sorting makes the passes below the same from one start to the
  // next.
  std::sort(pending.begin(), pending.end());

  // A library that needs another's symbols opens in a later pass, once that one is open.
  struct opened {
    hlv_module* module;
    int pass;
  };
  std::vector<opened> ready;
  std::vector<std::pair<std::string, std::string>> errors;
  // Suppose a.so needs a symbol that b.so makes global. Pass 0 fails on a.so and opens b.so, and
  // pass 1 opens a.so. Modules are only opened here, and none is started until all passes are
  // done.
  for (int pass = 0; !pending.empty(); ++pass) {
    // Only the errors of the latest pass matter, since an earlier one may have been cured by a
    // library opened meanwhile.
    errors.clear();
    std::vector<std::string> still;
    for (const std::string& file_name : pending) {
      if (running_module(file_name)) continue;
      hlv_module& module = module_for(file_name);
      std::string error =
          open_library(module, std::string(directory).append("/").append(file_name));
      if (error.empty()) {
        ready.push_back({&module, pass});
      } else {
        still.push_back(file_name);
        errors.emplace_back(file_name, std::move(error));
      }
    }
    // A pass that opened nothing new would fail the same way again, so this is where the loop
    // gives up.
    if (still.size() == pending.size()) break;
    pending = std::move(still);
  }
  for (const auto& [file_name, error] : errors) {
    set_state(module_for(file_name), module_state::failed);
    HLV_LOG(HLV_LOG_ERROR, "Unable to open module '%s': %s\n", file_name.c_str(), error.c_str());
  }

  // Lower priority starts first, then the earlier pass, then the file name. In the example above
  // both have 128, so b.so (128, 0) starts before a.so (128, 1). A module with the flag and
  // priority 50 starts before both, whatever its pass.
  const auto order = [](const opened& each) {
    const hlv_module_info& info = *record_of(*each.module).info;
    const int priority =
        info.flags & HLV_MODFLAG_LOAD_ORDER ? info.load_priority : default_priority;
    return std::tuple(priority, each.pass, record_of(*each.module).file_name);
  };
  std::stable_sort(ready.begin(), ready.end(),
                   [&](const opened& a, const opened& b) { return order(a) < order(b); });
  // One module that declines or fails does not keep the rest from starting.
  for (const opened& each : ready) start_module(*each.module);
}

void unload_all_modules() {
  const std::scoped_lock lock(loader_lock);
  std::vector<hlv_module*> running;
  for (hlv_module* each : all_modules()) {
    if (state_of(*each) == module_state::running) running.push_back(each);
  }
  // Newest first, so a module stops before those that were running when it loaded. A module that
  // was unloaded and loaded again has a new, higher number and goes accordingly.
  std::sort(running.begin(), running.end(), [](hlv_module* a, hlv_module* b) {
    return record_of(*a).load_sequence > record_of(*b).load_sequence;
  });
  // Unlike unload_locked this does not ask for the use count: stop_module waits for the calls
  // under way instead of refusing.
  for (hlv_module* each : running) stop_module(*each);
}

}  // namespace halvoran
