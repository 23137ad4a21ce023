// Opening, loading and unloading module libraries. One operation at a time; any thread.
#pragma once

#include <string>

namespace halvoran {

// What an operation on one module did, as a console shows it.
struct module_outcome {
  bool ok;
  std::string message;  // One line with its line feed.
};

// "name" and "name.so" both name the library "name.so" in the module directory.
std::string module_file_name(std::string name);

module_outcome load_module(const std::string& name);
// Refused while the module has use references.
module_outcome unload_module(const std::string& name);
// The module's own reload when it has one, else unloading and loading it again.
module_outcome reload_module(const std::string& name);

// Opens every library of the directory, in the order that their symbols allow, then loads them
// in the order of their priorities.
void load_all_modules(const std::string& directory);
// Unloads every running module in the reverse order of loading, in use or not.
void unload_all_modules();

}  // namespace halvoran
