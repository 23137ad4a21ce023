// Console commands as a table. The handlers run on host threads, several at a time.
#pragma once

#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "halvoran/cli.h"

namespace support {

// One run of a command.
class cli_call {
 public:
  explicit cli_call(const hlv_cli_args& args) : args_(args) {}

  // The words of the whole line, the command's own included.
  int word_count() const { return args_.argc; }
  const char* word(int position) const { return args_.argv[position]; }

  void print(const char* pattern, ...) const HLV_PRINTF(2, 3);

  // Has the command end as a failure.
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }

 private:
  const hlv_cli_args& args_;
  bool failed_ = false;
};

// The fields are in the order in which a row of a command table reads them.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct cli_command {
  static constexpr int any = -1;

  const char* command;
  const char* usage;
  void (*run)(cli_call& call);
  // The number of words of a whole line; with another, the usage is shown.
  int words = any;
  // What completion chooses from, and the position of the word that it completes.
  std::vector<std::string> (*names)() = nullptr;
  int completes = any;
  // The command's own words unless set.
  const char* summary = nullptr;
};

// Keeps a table registered with the host for as long as it lives. `commands` must outlive it.
class cli_table {
 public:
  cli_table(std::span<const cli_command> commands, hlv_module* module);
  cli_table(const cli_table&) = delete;
  cli_table& operator=(const cli_table&) = delete;
  ~cli_table();

 private:
  static hlv_cli_result handle_call(hlv_cli_command* record, hlv_cli_call call, hlv_cli_args* args);
  void complete(const cli_command& command, hlv_cli_args& args);

  std::span<const cli_command> commands_;
  std::vector<hlv_cli_command> records_;

  // The host asks for one match at a time; finding them all anew each time would be quadratic.
  std::mutex completion_lock_;
  const cli_command* completed_command_ = nullptr;
  std::string completed_word_;
  std::vector<std::string> matches_;
};

}  // namespace support
