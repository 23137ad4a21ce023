// The modules as the last service of the boot, the options word, and the module commands.
#include "host/service.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>

#include "halvoran/options.h"
#include "host/common.h"
#include "host/modules/loader.h"
#include "host/modules/records.h"
#include "support/cli.h"

namespace halvoran {
namespace {

std::atomic<unsigned> options{0};

const char* state_text(module_state state) {
  constexpr const char* texts[] = {"Not Running", "Loading", "Running",
                                   "Declined",    "Failed",  "Unloading"};
  return texts[static_cast<int>(state)];
}

void show_modules(cli_call& call) {
  constexpr const char* row = "%-40s %-40s %10s %-12s\n";
  call.print(row, "Module", "Description", "Use Count", "Status");
  int running = 0;
  for (const module_summary& each : module_summaries()) {
    running += each.state == module_state::running;
    call.print(row, each.file_name.c_str(), cut(each.description, 40).c_str(),
               std::to_string(each.use_count).c_str(), state_text(each.state));
  }
  call.print("%d modules running\n", running);
}

// Runs one operation on the module named by the line's third word.
template <module_outcome (*Operation)(const std::string&)>
void on_module(cli_call& call) {
  const module_outcome outcome = Operation(call.word(2));
  call.print("%s", outcome.message.c_str());
  if (!outcome.ok) call.fail();
}

std::vector<std::string> known_modules() {
  std::vector<std::string> names;
  for (const module_summary& each : module_summaries()) names.push_back(each.file_name);
  return names;
}

std::vector<std::string> module_directory_files() {
  std::vector<std::string> names;
  std::error_code failure;
  for (const auto& each :
       std::filesystem::directory_iterator(settings().module_directory, failure)) {
    std::string name = each.path().filename().string();
    if (name.ends_with(".so")) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

constexpr cli_command commands[] = {
    {"module show", "Usage: module show\n       Lists the modules and their states.\n",
     show_modules, 2, nullptr, cli_command::any, "List modules and their states"},
    {"module load", "Usage: module load NAME\n       Loads a module of the module directory.\n",
     on_module<load_module>, 3, module_directory_files, 2, "Load a module"},
    {"module unload", "Usage: module unload NAME\n       Unloads a module that is not in use.\n",
     on_module<unload_module>, 3, known_modules, 2, "Unload a module"},
    {"module reload", "Usage: module reload NAME\n       Reloads a running module.\n",
     on_module<reload_module>, 3, known_modules, 2, "Reload a module"},
};

std::optional<cli_table> registered_commands;

bool start(const host_settings& settings) {
  set_host_stopping(false);
  registered_commands.emplace(commands, nullptr);
  if (!settings.module_directory.empty()) load_all_modules(settings.module_directory);
  options |= HLV_OPT_FULLY_BOOTED;
  return true;
}

void stop() {
  options &= ~static_cast<unsigned>(HLV_OPT_FULLY_BOOTED);
  set_host_stopping(true);
  registered_commands.reset();
  unload_all_modules();
}

const service_registration registered{{"modules", order_modules, start, stop}};

// Starts first and stops last, so that before the host boots again, and once it has stopped, the
// host's own calls go ahead as they do before the first boot.
bool calls_go_ahead(const host_settings&) {
  set_host_stopping(false);
  return true;
}
void calls_go_ahead_again() { set_host_stopping(false); }
const service_registration calls_registered{
    {"calls", order_logger - 1, calls_go_ahead, calls_go_ahead_again}};

}  // namespace
}  // namespace halvoran

unsigned hlv_options() { return halvoran::options.load(); }

const char* hlv_var_directory() { return halvoran::settings().var_directory.c_str(); }
