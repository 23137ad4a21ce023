#include "support/cli.h"

#include <cstdarg>
#include <cstring>

#include "support/guarded.h"
#include "support/text.h"

namespace support {

void cli_call::print(const char* pattern, ...) const {
  va_list arguments;
  va_start(arguments, pattern);
  const std::string text = vformat(pattern, arguments);
  va_end(arguments);
  hlv_cli(args_.output, "%s", text.c_str());
}

cli_table::cli_table(std::span<const cli_command> commands, hlv_module* module)
    : commands_(commands) {
  for (const cli_command& command : commands) {
    const char* const summary = command.summary ? command.summary : command.command;
    records_.push_back({.handler = handle_call, .summary = summary, .data = this});
  }
  hlv_cli_register_multiple(records_.data(), records_.size(), module);
}

cli_table::~cli_table() { hlv_cli_unregister_multiple(records_.data(), records_.size()); }

hlv_cli_result cli_table::handle_call(hlv_cli_command* record, hlv_cli_call call,
                                      hlv_cli_args* args) {
  cli_table& table = *static_cast<cli_table*>(record->data);
  const cli_command& command = table.commands_[static_cast<size_t>(record - table.records_.data())];
  return guarded_or(HLV_CLI_FAILURE, [&] {
    if (call == HLV_CLI_INIT) {
      record->command = command.command;
      record->usage = command.usage;
      return HLV_CLI_SUCCESS;
    }
    if (call == HLV_CLI_COMPLETE) {
      table.complete(command, *args);
      return HLV_CLI_SUCCESS;
    }
    if (command.words != cli_command::any && command.words != args->argc) return HLV_CLI_SHOWUSAGE;
    cli_call run(*args);
    command.run(run);
    return run.failed() ? HLV_CLI_FAILURE : HLV_CLI_SUCCESS;
  });
}

void cli_table::complete(const cli_command& command, hlv_cli_args& args) {
  if (!command.names) return;
  if (command.completes != cli_command::any && command.completes != args.position) return;

  const std::scoped_lock lock(completion_lock_);
  if (args.state == 0 || completed_command_ != &command || completed_word_ != args.word) {
    matches_ = command.names();
    std::erase_if(matches_,
                  [&](const std::string& name) { return !istarts_with(name, args.word); });
    completed_command_ = &command;
    completed_word_ = args.word;
  }
  const auto index = static_cast<size_t>(args.state);
  if (index < matches_.size()) args.completion = strdup(matches_[index].c_str());
}

}  // namespace support
