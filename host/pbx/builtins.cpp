// The dialplan service: the host's own applications for every run (Set, Hangup, Wait), and
// `dialplan show`.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "halvoran/pbx.h"
#include "host/channel/channels.h"
#include "host/clock.h"
#include "host/common.h"
#include "host/pbx/applications.h"
#include "host/pbx/dialplan.h"
#include "host/pbx/interpreter.h"
#include "host/service.h"
#include "support/cli.h"

using namespace halvoran;

namespace {

// Set(name=value): the name is split off before either side is substituted.
int set(run_frame& frame, std::string_view data) {
  // With a limit of 2 only the first '=' outside "${...}" splits, so "x=a=b" gives the name "x"
  // and the value "a=b". Splitting before substitution keeps an '=' inside a substituted value
  // from moving the boundary.
  const auto sides = split_outside_expressions(data, '=', 2);
  if (sides.size() < 2) {
    HLV_LOG(HLV_LOG_WARNING, "Set requires an argument of the form name=value\n");
    // A malformed Set returns 0, not -1, so the run goes on with the next priority.
    return 0;
  }
  // The name is trimmed but the value is not: blanks after '=' become part of the value. The name
  // may itself hold expressions, so the variable to set can be computed.
  const std::string name = substitute(frame, trim(sides[0]));
  assign(&frame, name, substitute(frame, sides[1]));
  return 0;
}

// A negative result is what makes run_extension leave its loop; the frame itself is not touched.
int hangup(run_frame&, std::string_view) { return -1; }

// Wait(seconds), on the host clock. The end of the call ends it too, and the run with it.
int wait(run_frame& frame, std::string_view data) {
  const std::string text = substitute(frame, trim(data));
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Text without a leading number, zero, negative numbers and NaN all return at once; the
  // comparison is negated because NaN fails every comparison. Text after the number is ignored, so
  // "5s" waits five seconds.
  if (end == text.c_str() || !(seconds > 0)) return 0;
  // The deadline is absolute: 2.5 gives now plus 2,500,000 microseconds. The cap of one day also
  // keeps an infinite or huge number within the range of the cast.
  const int64_t until_us = host_now_us() + static_cast<int64_t>(std::min(seconds, 86400.0) * 1e6);
  if (!frame.channel) {
    wait_on_host_clock(until_us);
    return 0;
  }
  while (true) {
    // Any event other than a hangup or the deadline goes round again. The deadline stays the same,
    // so such wakeups do not lengthen the wait, and the notices are read afresh each time.
    const auto woke =
        channel_wait(*frame.channel, until_us, false, channel_notices(*frame.channel));
    if (woke.event == channel_wait_result::hangup) return -1;
    if (woke.event == channel_wait_result::time) return 0;
  }
}

// Both start and stop walk this table, so an entry added here is registered and unregistered
// without further changes.
constexpr struct {
  const char* name;
  host_application execute;
} builtin_applications[] = {
    {"Set", set},
    {"Hangup", hangup},
    {"Wait", wait},
};

void print_context(cli_call& call, const dialplan_context& context) {
  std::string registrars;
  for (const std::string& name : context.registrars) {
    registrars += (registrars.empty() ? "'" : ", '") + name + "'";
  }
  // The list can be empty while the context still exists: strip keeps a context as long as another
  // registrar's priorities remain in it.
  call.print("[ Context '%s' created by %s ]\n", context.name.c_str(),
             non_empty_or(registrars, "nobody").c_str());
  for (const dialplan_extension& extension : context.extensions) {
    const std::string head = "'" + extension.name + "' =>";
    // Only the first line of an extension carries its name; later priorities leave that column
    // blank.
    bool first = true;
    for (const dialplan_priority& priority : extension.priorities) {
      const std::string step =
          priority.number == HLV_PRIORITY_HINT
              ? "hint: " + priority.application
              : format("%d. %s%s(%s)", priority.number,
                       priority.label.empty() ? "" : ("[" + priority.label + "] ").c_str(),
                       priority.application.c_str(), priority.data.c_str());
      call.print("  %-20s %-50s [%s]\n", first ? head.c_str() : "", step.c_str(),
                 priority.registrar.c_str());
      first = false;
    }
  }
  call.print("\n");
}

void show_dialplan(cli_call& call) {
  const std::string_view wanted = call.word_count() > 2 ? call.word(2) : "";
  size_t contexts = 0, extensions = 0, priorities = 0;
  for (const dialplan_context& context : dialplan_snapshot()) {
    if (!wanted.empty() && !iequals(context.name, wanted)) continue;
    print_context(call, context);
    ++contexts;
    extensions += context.extensions.size();
    for (const auto& extension : context.extensions) priorities += extension.priorities.size();
  }
  // Only a named context that is not found is a failure; an empty plan shown without a name still
  // prints its totals of zero.
  if (!wanted.empty() && contexts == 0) {
    call.print("There is no context '%.*s'\n", static_cast<int>(wanted.size()), wanted.data());
    call.fail();
    return;
  }
  call.print("-= %zu extensions (%zu priorities) in %zu contexts =-\n", extensions, priorities,
             contexts);
}

std::vector<std::string> context_names() {
  std::vector<std::string> names;
  for (const auto& context : dialplan_snapshot()) names.push_back(context.name);
  return names;
}

const cli_command commands[] = {
    {.command = "dialplan show",
     .usage = "Usage: dialplan show [CONTEXT]\n"
              "       Shows every context, or one, with its extensions and priorities.\n",
     .run = show_dialplan,
     .names = context_names,
     .summary = "Show the dialplan"},
};

std::optional<cli_table> registered_commands;

bool start(const host_settings&) {
  for (const auto& builtin : builtin_applications) {
    register_host_application(builtin.name, builtin.execute);
  }
  registered_commands.emplace(commands, nullptr);
  return true;
}

void stop() {
  // The command goes first and the plan is cleared last, after the applications are unregistered.
  registered_commands.reset();
  for (const auto& builtin : builtin_applications) unregister_host_application(builtin.name);
  dialplan_clear();
}

const service_registration registered{{"dialplan", order_dialplan, start, stop}};

}  // namespace
