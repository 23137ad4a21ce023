// What the host's own families read of the dialplan: priorities one at a time, hints, and the
// whole plan for display. Any thread; each call is one consistent look at the plan.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvoran {

struct dialplan_priority {
  int number;
  std::string label;
  std::string application;  // The hint's text for HLV_PRIORITY_HINT.
  std::string data;
  std::string registrar;
};

// The priority of `extension` in `context` that follows `after`, skipping the hint. Absent at the
// end, or when there is no such extension.
std::optional<dialplan_priority> next_priority(std::string_view context, std::string_view extension,
                                               int after);

bool extension_exists(std::string_view context, std::string_view extension);

// The hint of an extension, absent when it has none.
std::optional<std::string> hint_of(std::string_view context, std::string_view extension);

struct dialplan_extension {
  std::string name;
  std::vector<dialplan_priority> priorities;  // Ascending, the hint first.
};

struct dialplan_context {
  std::string name;
  std::vector<std::string> registrars;         // Those that asked for it.
  std::vector<dialplan_extension> extensions;  // By name.
};

// Every context by name, for display.
std::vector<dialplan_context> dialplan_snapshot();

// Removes every context; the dialplan service stops with it.
void dialplan_clear();

}  // namespace halvoran
