// The log: one line an entry on standard error.
#include "halvoran/logger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "host/common.h"
#include "host/logger.h"

namespace {

std::atomic<int> debug_level{0};
std::atomic<int> verbose_level{0};

std::mutex levels_lock;
// Registered levels follow the host's own; an empty name is a free slot.
std::vector<std::string> custom_levels;
constexpr int first_custom_level = 16;

const char* const builtin_names[] = {"DEBUG", "VERBOSE", "NOTICE", "WARNING", "ERROR"};

std::string level_name(int level) {
  if (level >= 0 && level <= HLV_LOG_ERROR) return builtin_names[level];
  const std::scoped_lock lock(levels_lock);
  const auto index = static_cast<size_t>(level - first_custom_level);
  if (level >= first_custom_level && index < custom_levels.size()) return custom_levels[index];
  return "UNKNOWN";
}

// A control character could start a forged entry on a line of its own.
std::string one_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < ' ' && c != '\t') c = ' ';
  }
  return text;
}

void write_entry(const std::string& level, const char* file, int line, const char* function,
                 const std::string& text) {
  const std::string entry = halvoran::format("[%s] %s:%d %s: %s\n", level.c_str(), file, line,
                                             function, one_line(text).c_str());
  std::fwrite(entry.data(), 1, entry.size(), stderr);
}

}  // namespace

void hlv_log(int level, const char* file, int line, const char* function, const char* format, ...) {
  if (level == HLV_LOG_DEBUG && debug_level.load() < 1) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = halvoran::vformat(format, arguments);
  va_end(arguments);
  write_entry(level_name(level), file, line, function, text);
}

void __hlv_verbose(const char* file, int line, const char* function, int level, const char* format,
                   ...) {
  if (verbose_level.load() < level) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = halvoran::vformat(format, arguments);
  va_end(arguments);
  write_entry("VERBOSE", file, line, function, text);
}

int hlv_logger_register_level(const char* name) {
  const std::scoped_lock lock(levels_lock);
  for (const auto& taken : custom_levels) {
    if (halvoran::iequals(taken, name)) return -1;
  }
  for (size_t index = 0; index < custom_levels.size(); ++index) {
    if (custom_levels[index].empty()) {
      custom_levels[index] = name;
      return first_custom_level + static_cast<int>(index);
    }
  }
  custom_levels.emplace_back(name);
  return first_custom_level + static_cast<int>(custom_levels.size() - 1);
}

void hlv_logger_unregister_level(const char* name) {
  const std::scoped_lock lock(levels_lock);
  for (auto& taken : custom_levels) {
    if (halvoran::iequals(taken, name)) taken.clear();
  }
}

int hlv_debug_level() { return debug_level.load(); }
int hlv_verbose_level() { return verbose_level.load(); }

namespace halvoran {

void set_debug_level(int level) { debug_level.store(level); }
void set_verbose_level(int level) { verbose_level.store(level); }

}  // namespace halvoran
