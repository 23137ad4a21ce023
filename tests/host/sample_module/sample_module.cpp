// A module for the loader's tests, built once for each behaviour that the definitions choose:
// SAMPLE_NAME, SAMPLE_LOAD_RESULT, SAMPLE_FLAGS, SAMPLE_PRIORITY, and SAMPLE_PROVIDES or
// SAMPLE_NEEDS for a module that exports symbols or uses another's. Each load and unload is a line
// of var/events, so that a test sees their order.
#include <cstdio>
#include <string>

#include "halvoran/cli.h"
#include "halvoran/module.h"
#include "halvoran/options.h"

#ifndef SAMPLE_LOAD_RESULT
#define SAMPLE_LOAD_RESULT HLV_MODULE_LOAD_SUCCESS
#endif
#ifndef SAMPLE_FLAGS
#define SAMPLE_FLAGS 0
#endif
#ifndef SAMPLE_PRIORITY
#define SAMPLE_PRIORITY 0
#endif

extern "C" {
#ifdef SAMPLE_PROVIDES
int sample_provided_number = 42;
int sample_provided_function() { return 7; }
#endif
#ifdef SAMPLE_NEEDS
extern int sample_provided_number;
int sample_provided_function();
#endif
}

namespace {

hlv_module_info info;

void note(const char* what) {
  const std::string path = std::string(hlv_var_directory()) + "/events";
  if (FILE* const events = std::fopen(path.c_str(), "a")) {
    std::fprintf(events, "%s %s\n", what, SAMPLE_NAME);
    std::fclose(events);
  }
}

// "sample NAME hold" takes a use reference, "sample NAME release" gives it back.
hlv_cli_result hold_or_release(hlv_cli_command* command, hlv_cli_call call, hlv_cli_args*) {
  const bool hold = command->data != nullptr;
  if (call == HLV_CLI_INIT) {
    command->command = hold ? "sample " SAMPLE_NAME " hold" : "sample " SAMPLE_NAME " release";
    command->usage = "";
  }
  if (call == HLV_CLI_RUN) {
    if (hold) {
      hlv_module_ref(info.self);
    } else {
      hlv_module_unref(info.self);
    }
  }
  return HLV_CLI_SUCCESS;
}

int hold_marker;
hlv_cli_command commands[] = {
    {hold_or_release, "Hold", &hold_marker, nullptr, nullptr},
    {hold_or_release, "Release", nullptr, nullptr, nullptr},
};

int load() {
#ifdef SAMPLE_NEEDS
  if (sample_provided_number != 42 || sample_provided_function() != 7) return -1;
#endif
  note("load");
  constexpr int result = SAMPLE_LOAD_RESULT;
  if constexpr (result == HLV_MODULE_LOAD_SUCCESS)
    hlv_cli_register_multiple(commands, 2, info.self);
  return result;
}

int unload() {
  hlv_cli_unregister_multiple(commands, 2);
  note("unload");
  return 0;
}

__attribute__((constructor)) void registration() {
  info.load = load;
  info.unload = unload;
  info.name = SAMPLE_NAME;
  info.description = "Sample " SAMPLE_NAME;
  info.key = HALVORAN_MODULE_KEY;
  info.flags = SAMPLE_FLAGS;
  info.load_priority = SAMPLE_PRIORITY;
  hlv_module_register(&info);
}

}  // namespace
