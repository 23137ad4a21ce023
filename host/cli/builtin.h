// The console commands of the host itself, which the CLI service registers. Main thread.
#pragma once

#include <string>
#include <vector>

namespace halvoran::cli {

void register_builtin_commands();
void unregister_builtin_commands();

// The words with one blank between each two.
std::string join_words(const std::vector<std::string>& words);

}  // namespace halvoran::cli
