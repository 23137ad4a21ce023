// The host's own console commands: help, the log levels, and reloading the configuration.
#include "host/cli/builtin.h"

#include <optional>

#include "host/cli/registry.h"
#include "host/common.h"
#include "host/logger.h"
#include "host/service.h"
#include "support/cli.h"

namespace halvoran::cli {
namespace {

void help(support::cli_call& call) {
  const std::vector<listed_command> commands = list();
  if (call.word_count() > 1) {
    // The usage of the command that the rest of the line names.
    std::vector<std::string> asked;
    for (int position = 1; position < call.word_count(); ++position) {
      asked.emplace_back(call.word(position));
    }
    for (const listed_command& each : commands) {
      if (iequals(each.command, join_words(asked))) {
        call.print("%s", each.usage.c_str());
        return;
      }
    }
    call.print("No such command '%s'\n", join_words(asked).c_str());
    call.fail();
    return;
  }
  for (const listed_command& each : commands) {
    call.print("%-30s %s\n", each.command.c_str(), each.summary.c_str());
  }
}

// `core set debug N` and `core set verbose N`.
template <void (*Set)(int), const char* Name>
void set_level(support::cli_call& call) {
  const std::optional<int64_t> level = whole_number(call.word(3));
  if (!level || *level < 0 || *level > 1000) {
    call.print("'%s' is not a level\n", call.word(3));
    call.fail();
    return;
  }
  Set(static_cast<int>(*level));
  call.print("Core %s is now %d\n", Name, static_cast<int>(*level));
}

void reload_configuration(support::cli_call& call) {
  reload_services();
  call.print("Configuration reloaded\n");
}

constexpr char debug_name[] = "debug";
constexpr char verbose_name[] = "verbose";

constexpr support::cli_command commands[] = {
    {"help", "Usage: help [COMMAND]\n       Lists the commands, or shows how to use one.\n", help,
     support::cli_command::any, nullptr, support::cli_command::any, "List the commands"},
    {"core set debug", "Usage: core set debug LEVEL\n       Sets the debug level of the log.\n",
     set_level<set_debug_level, debug_name>, 4, nullptr, support::cli_command::any,
     "Set the debug level"},
    {"core set verbose", "Usage: core set verbose LEVEL\n       Sets the verbosity of the log.\n",
     set_level<set_verbose_level, verbose_name>, 4, nullptr, support::cli_command::any,
     "Set the verbosity"},
    {"config reload", "Usage: config reload\n       Reads the host's configuration files again.\n",
     reload_configuration, 2, nullptr, support::cli_command::any,
     "Read the configuration files again"},
};

std::optional<support::cli_table> registered;

}  // namespace

std::string join_words(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

void register_builtin_commands() { registered.emplace(commands, nullptr); }

void unregister_builtin_commands() { registered.reset(); }

}  // namespace halvoran::cli
