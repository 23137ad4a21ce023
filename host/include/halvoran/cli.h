// Console commands. Handlers run on host threads, several at a time.
#pragma once

#include <stddef.h>

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_module;
struct hlv_cli_output;

enum hlv_cli_call {
  HLV_CLI_INIT,      // Fill in `command` and `usage`; there are no arguments.
  HLV_CLI_COMPLETE,  // Set `completion`, or leave it null when there is no further match.
  HLV_CLI_RUN,
};

enum hlv_cli_result { HLV_CLI_SUCCESS, HLV_CLI_SHOWUSAGE, HLV_CLI_FAILURE };

struct hlv_cli_args {
  // HLV_CLI_RUN: where to print, and every word of the line, the command's own included.
  struct hlv_cli_output* output;
  int argc;
  const char* const* argv;

  // HLV_CLI_COMPLETE: the beginning of a word after the command's own, its position counted from
  // 0, and the number of matches to pass over. The host frees `completion` with free().
  const char* word;
  int position;
  int state;
  char* completion;
};

struct hlv_cli_command {
  enum hlv_cli_result (*handler)(struct hlv_cli_command* command, enum hlv_cli_call call,
                                 struct hlv_cli_args* args);
  const char* summary;
  void* data;           // The handler's own.
  const char* command;  // Its words, separated by blanks. The longest match of a line runs.
  const char* usage;
};

// The host keeps the records until they are unregistered. `module` is null for the host's own.
int hlv_cli_register_multiple(struct hlv_cli_command* commands, size_t count,
                              struct hlv_module* module);
// Waits for the calls of these commands that are under way.
void hlv_cli_unregister_multiple(struct hlv_cli_command* commands, size_t count);

// Prints to the console that ran the command. Never waits for that console.
void hlv_cli(struct hlv_cli_output* output, const char* format, ...) HLV_PRINTF(2, 3);

HLV_END_DECLS
