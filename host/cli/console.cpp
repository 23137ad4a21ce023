// `-r`: an interactive console on libedit, with completion by the host and a history file.
#include <histedit.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "host/cli/client.h"
#include "host/common.h"
#include "support/handle.h"

namespace halvoran::cli {
namespace {

using editor = support::handle<EditLine, el_end>;
using history_list = support::handle<History, history_end>;

constexpr int history_size = 500;

const char* prompt(EditLine*) { return "halvoran> "; }

std::string common_prefix(const std::vector<std::string>& matches) {
  std::string prefix = matches.front();
  for (const std::string& each : matches) {
    size_t length = 0;
    while (length < prefix.size() && length < each.size() &&
           to_lower(prefix.substr(length, 1)) == to_lower(each.substr(length, 1))) {
      ++length;
    }
    prefix.resize(length);
  }
  return prefix;
}

// Replaces the word before the cursor by what the host completes it to.
unsigned char complete_word(EditLine* line_editor, int) {
  void* data = nullptr;
  el_get(line_editor, EL_CLIENTDATA, &data);
  auto& host = *static_cast<control_connection*>(data);
  const LineInfo* const info = el_line(line_editor);
  const std::string before(info->buffer, info->cursor);
  const auto matches = host.complete(before);
  if (!matches || matches->empty()) return CC_ERROR;

  const size_t word_start = before.find_last_of(" \t");
  const std::string partial =
      word_start == std::string::npos ? before : before.substr(word_start + 1);
  const std::string chosen =
      matches->size() == 1 ? matches->front() + " " : common_prefix(*matches);
  if (chosen.size() > partial.size()) {
    el_deletestr(line_editor, static_cast<int>(partial.size()));
    el_insertstr(line_editor, chosen.c_str());
    return CC_REFRESH;
  }
  std::fputc('\n', stdout);
  for (const std::string& each : *matches) std::printf("%s\n", each.c_str());
  return CC_REDISPLAY;
}

}  // namespace

int run_console(const std::string& var_directory) {
  control_connection host;
  if (!host.open(var_directory)) return 1;

  const editor line_editor(el_init("halvoran", stdin, stdout, stderr));
  const history_list history_entries(history_init());
  if (!line_editor || !history_entries) return 1;
  HistEvent event;
  history(history_entries.get(), &event, H_SETSIZE, history_size);
  const std::string history_file = var_directory + "/console_history";
  history(history_entries.get(), &event, H_LOAD, history_file.c_str());

  el_set(line_editor.get(), EL_PROMPT, prompt);
  el_set(line_editor.get(), EL_EDITOR, "emacs");
  el_set(line_editor.get(), EL_HIST, history, history_entries.get());
  el_set(line_editor.get(), EL_CLIENTDATA, &host);
  // The narrow el_set keeps copies of these names that it never frees.
  el_wset(line_editor.get(), EL_ADDFN, L"halvoran-complete", L"Complete a command", complete_word);
  el_wset(line_editor.get(), EL_BIND, L"^I", L"halvoran-complete", nullptr);

  int status = 0;
  int count = 0;
  while (const char* const read = el_gets(line_editor.get(), &count)) {
    const std::string line(trim(read));
    if (line.empty()) continue;
    if (line == "exit" || line == "quit") break;
    history(history_entries.get(), &event, H_ENTER, line.c_str());
    const std::optional<reply> answer = host.run(line);
    if (!answer) {
      std::fprintf(stderr, "The host closed the connection\n");
      status = 1;
      break;
    }
    std::fwrite(answer->body.data(), 1, answer->body.size(), stdout);
    std::fflush(stdout);
  }
  history(history_entries.get(), &event, H_SAVE, history_file.c_str());
  chmod(history_file.c_str(), 0600);
  return status;
}

}  // namespace halvoran::cli
