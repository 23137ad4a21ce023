// The modules that the host knows of, loaded or not, and the gate of calls into each. A record
// lives as long as the host, so that a registry holding a module's pointer never dangles. Any
// thread; the state changes come from the loader alone, one at a time.
#pragma once

#include <string>
#include <vector>

#include "halvoran/module.h"
#include "host/modules.h"

namespace halvoran {

enum class module_state { closed, loading, running, declined, failed, unloading };

// The record of one module file. The loader alone writes it, and other threads read it only
// through a summary.
struct module_record {
  std::string file_name;  // "res_zorbel_phone.so"
  void* library = nullptr;
  hlv_module_info* info = nullptr;  // While the library is open.
  int load_sequence = 0;            // Order of the last load, for unloading in reverse.
  // What a library that stays mapped after closing (another still binds to it) registered: opened
  // again, it runs no constructor.
  void* last_library = nullptr;
  hlv_module_info* last_info = nullptr;
};

struct module_summary {
  std::string file_name;
  std::string name;
  std::string description;
  int use_count;
  module_state state;
};

// The record of that file, made on first use.
hlv_module& module_for(const std::string& file_name);
module_record& record_of(hlv_module& module);

// Every record, in file-name order.
std::vector<hlv_module*> all_modules();
std::vector<module_summary> module_summaries();

// The loader's only ways to change what others read.
void set_library(hlv_module& module, void* library, hlv_module_info* info);

module_state state_of(hlv_module& module);
// Opening a module for calls (loading, running) lets calls begin; any other state refuses them.
void set_state(hlv_module& module, module_state state);

int use_count(hlv_module& module);

// Waits until no call of that kind is under way.
void wait_for_calls(hlv_module& module, call_kind kind);

// While the host stops, no call begins, not even into the host itself.
void set_host_stopping(bool stopping);

// Binds the next hlv_module_register to `module`, until the returned info is collected: the
// constructor of a library registers while dlopen runs. Null when nothing registered.
void expect_registration(hlv_module& module);
hlv_module_info* collect_registration();

}  // namespace halvoran
