// The registry of console commands, as the host's own consoles use it. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvoran::cli {

enum class outcome { success, failure, usage, unknown };

struct result {
  outcome status;
  std::string output;
};

// Runs the command whose words begin `line` at greatest length, ignoring case, and collects what
// it printed; the usage follows for a command that asked for it.
result execute(std::string_view line);

// Every completion of the last word of `line`, which is empty after a closing blank: command
// words first, then what the matched command offers.
std::vector<std::string> complete(std::string_view line);

struct listed_command {
  std::string command;
  std::string summary;
  std::string usage;
};

// Every registered command, sorted by its words.
std::vector<listed_command> list();

// The words of a line: blanks separate them, double quotes group them, a backslash takes the
// character that follows as it is.
std::vector<std::string> split_words(std::string_view line);

}  // namespace halvoran::cli
