// Console commands: registration, the longest match of a line, and completion.
#include "host/cli/registry.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include "halvoran/cli.h"
#include "host/common.h"
#include "host/counted_list.h"
#include "host/modules.h"
#include "support/guarded.h"

struct hlv_cli_output {
  std::mutex lock;
  std::string text;
};

namespace halvoran::cli {
namespace {

struct entry {
  hlv_cli_command* record;
  hlv_module* module;
  std::vector<std::string> words;
  int calls = 0;
  bool retired = false;
};

counted_list<entry> registry;

// A handler that never stops offering completions must not hang the console.
constexpr int most_completions = 1000;

bool same_words(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const std::string& x, const std::string& y) { return iequals(x, y); });
}

// Whether `command` begins `line`.
bool begins(const std::vector<std::string>& command, const std::vector<std::string>& line) {
  return command.size() <= line.size() &&
         std::equal(command.begin(), command.end(), line.begin(),
                    [](const std::string& x, const std::string& y) { return iequals(x, y); });
}

// Under the registry's lock.
entry* longest_match(const std::vector<std::string>& words) {
  entry* best = nullptr;
  for (entry& candidate : registry.entries) {
    if (candidate.retired || !begins(candidate.words, words)) continue;
    if (!best || candidate.words.size() > best->words.size()) best = &candidate;
  }
  return best;
}

// Runs `body` as a call of `found`, with `lock` on the registry released meanwhile. False, without
// running it, when the command's module takes no calls now.
template <class Body>
bool run_call(std::unique_lock<std::mutex>& lock, entry& found, Body&& body) {
  if (!module_call_begin(found.module)) return false;
  registry.call(lock, found, std::forward<Body>(body));
  module_call_end(found.module);
  return true;
}

std::vector<std::string> offered_by(hlv_cli_command& record, const std::string& word,
                                    int position) {
  std::vector<std::string> offered;
  for (int state = 0; state < most_completions; ++state) {
    hlv_cli_args args{};
    args.word = word.c_str();
    args.position = position;
    args.state = state;
    guarded([&] { record.handler(&record, HLV_CLI_COMPLETE, &args); });
    if (!args.completion) break;
    offered.emplace_back(args.completion);
    std::free(args.completion);
  }
  return offered;
}

void refuse(const hlv_cli_command& record, const char* reason) {
  HLV_LOG(HLV_LOG_ERROR, "Unable to register the command '%s': %s\n",
          or_empty(record.command).data(), reason);
}

}  // namespace

std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (size_t index = 0; index < line.size(); ++index) {
    const char c = line[index];
    if (c == '\\' && index + 1 < line.size()) {
      word += line[++index];
      in_word = true;
    } else if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::exchange(word, {}));
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

result execute(std::string_view line) {
  const std::vector<std::string> words = split_words(line);
  if (words.empty()) return {outcome::success, ""};

  std::unique_lock lock(registry.lock);
  entry* const found = longest_match(words);
  if (!found) {
    return {outcome::unknown,
            format("No such command '%s' (type 'help' for help)\n", std::string(line).c_str())};
  }
  hlv_cli_command& record = *found->record;
  std::vector<const char*> argv;
  argv.reserve(words.size() + 1);
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  hlv_cli_output output;
  hlv_cli_args args{};
  args.output = &output;
  args.argc = static_cast<int>(words.size());
  args.argv = argv.data();
  hlv_cli_result status = HLV_CLI_FAILURE;
  const bool ran =
      run_call(lock, *found, [&] { status = record.handler(&record, HLV_CLI_RUN, &args); });
  lock.unlock();
  if (!ran) {
    return {outcome::failure,
            format("The command '%s' is not available now\n", std::string(line).c_str())};
  }

  const std::scoped_lock output_lock(output.lock);
  switch (status) {
    case HLV_CLI_SUCCESS:
      return {outcome::success, output.text};
    case HLV_CLI_SHOWUSAGE:
      return {outcome::usage, output.text + or_empty(record.usage).data()};
    default:
      return {outcome::failure, output.text};
  }
}

std::vector<std::string> complete(std::string_view line) {
  std::vector<std::string> words = split_words(line);
  const bool after_blank = line.empty() || line.back() == ' ' || line.back() == '\t';
  const std::string partial = after_blank || words.empty() ? "" : words.back();
  if (!after_blank && !words.empty()) words.pop_back();

  std::vector<std::string> matches;
  {
    const std::scoped_lock lock(registry.lock);
    for (entry& candidate : registry.entries) {
      if (candidate.retired) continue;
      const auto& command = candidate.words;
      if (command.size() <= words.size()) continue;
      const std::vector<std::string> head(command.begin(),
                                          command.begin() + static_cast<long>(words.size()));
      if (same_words(head, words) && istarts_with(command[words.size()], partial)) {
        matches.push_back(command[words.size()]);
      }
    }
  }
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  if (!matches.empty()) return matches;

  // Asking a command for completions is a call into its module like running it.
  std::unique_lock lock(registry.lock);
  entry* const found = longest_match(words);
  if (!found) return matches;
  hlv_cli_command& record = *found->record;
  run_call(lock, *found,
           [&] { matches = offered_by(record, partial, static_cast<int>(words.size())); });
  return matches;
}

std::vector<listed_command> list() {
  const std::scoped_lock lock(registry.lock);
  std::vector<listed_command> listed;
  for (const entry& each : registry.entries) {
    if (each.retired) continue;
    listed.push_back({each.record->command, or_empty(each.record->summary).data(),
                      or_empty(each.record->usage).data()});
  }
  std::sort(listed.begin(), listed.end(),
            [](const listed_command& a, const listed_command& b) { return a.command < b.command; });
  return listed;
}

}  // namespace halvoran::cli

using namespace halvoran;
using namespace halvoran::cli;

int hlv_cli_register_multiple(hlv_cli_command* commands, size_t count, hlv_module* module) {
  return guarded_or(-1, [&] {
    int status = 0;
    for (hlv_cli_command* record = commands; record != commands + count; ++record) {
      hlv_cli_args none{};
      record->handler(record, HLV_CLI_INIT, &none);
      std::vector<std::string> words = split_words(or_empty(record->command));
      const std::scoped_lock lock(registry.lock);
      const bool taken = std::any_of(
          registry.entries.begin(), registry.entries.end(),
          [&](const entry& each) { return !each.retired && same_words(each.words, words); });
      if (words.empty() || taken) {
        refuse(*record, words.empty() ? "It has no words" : "Taken");
        status = -1;
        continue;
      }
      registry.entries.push_back({record, module, std::move(words)});
    }
    return status;
  });
}

void hlv_cli_unregister_multiple(hlv_cli_command* commands, size_t count) {
  guarded([&] {
    registry.remove_if([&](const entry& each) {
      return each.record >= commands && each.record < commands + count;
    });
  });
}

void hlv_cli(hlv_cli_output* output, const char* format, ...) {
  if (!output) return;
  va_list arguments;
  va_start(arguments, format);
  guarded([&] {
    std::string text = vformat(format, arguments);
    const std::scoped_lock lock(output->lock);
    output->text += text;
  });
  va_end(arguments);
}
