// Variables and functions of the dialplan, read and written within a run or through the C calls.
#include "host/pbx/variables.h"

#include <atomic>
#include <cstring>

#include "halvoran/pbx.h"
#include "host/common.h"
#include "host/pbx/call_registry.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

// One pointer per thread, changed only by current_run_scope; runs on different threads do not see
// each other.
thread_local run_frame* running = nullptr;

// Built on first use, so registration does not depend on the order in which files initialize their
// globals.
call_registry<dialplan_function>& functions() {
  static call_registry<dialplan_function> registry;
  return registry;
}

std::atomic<const channel_variable_hooks*> channel_hooks{nullptr};

// Both are views into the expression that was parsed, and so must not outlive its text.
struct function_call {
  std::string_view name;
  std::string_view arguments;
};

// "NAME(arguments)", or absent for a plain variable name.
std::optional<function_call> as_function(std::string_view expression) {
  const size_t open = expression.find('(');
  if (open == std::string_view::npos || !expression.ends_with(')')) return std::nullopt;
  // The name ends at the first '(' and the arguments at the final ')', so "F(a(b))" gives "F" and
  // "a(b)".
  return function_call{expression.substr(0, open),
                       expression.substr(open + 1, expression.size() - open - 2)};
}

// For a run without a channel the result points into the frame's locals: it holds until that
// variable is written or removed, or the frame ends.
const char* read_variable(run_frame* frame, const std::string& name) {
  if (!frame) return nullptr;
  if (frame->channel) {
    // Loaded once, so that the null check and the call see the same hooks.
    const channel_variable_hooks* const hooks = channel_hooks.load();
    return hooks ? hooks->get(frame->channel, name.c_str()) : nullptr;
  }
  const auto found = frame->locals.find(name);
  return found == frame->locals.end() ? nullptr : found->second.c_str();
}

int write_variable(run_frame* frame, std::string_view name, std::string_view value) {
  if (!frame || name.empty()) return -1;
  if (frame->channel) {
    const channel_variable_hooks* const hooks = channel_hooks.load();
    if (!hooks) return -1;
    hooks->set(frame->channel, std::string(name).c_str(), std::string(value).c_str());
    return 0;
  }
  // Without a channel, an empty value removes the variable, and removing one that does not exist
  // succeeds. With a channel, the empty value is handed to the hook instead.
  if (value.empty()) {
    if (const auto found = frame->locals.find(name); found != frame->locals.end()) {
      frame->locals.erase(found);
    }
    return 0;
  }
  frame->locals.insert_or_assign(std::string(name), std::string(value));
  return 0;
}

// The run that a C call with `channel` is part of: the current one when it is of that channel, or
// a passing one for the channel alone.
template <class Body>
auto within_run(hlv_channel* channel, Body&& body) {
  run_frame* const current = current_run();
  // Two nulls match as well: a call without a channel made during a message's run reaches that
  // run's locals.
  if (current && current->channel == channel) return body(current);
  if (!channel) return body(static_cast<run_frame*>(nullptr));
  // This frame lives only for the call and is not made current. A variable's pointer may still be
  // returned from it, because with a channel set the value comes from the hooks, never from the
  // frame's locals.
  run_frame passing{.channel = channel};
  return body(&passing);
}

}  // namespace

namespace halvoran {

run_frame* current_run() { return running; }

// Saving the previous run lets runs nest on one thread. The frame must outlive the scope, which
// keeps its address.
current_run_scope::current_run_scope(run_frame& frame) : previous_(running) { running = &frame; }
current_run_scope::~current_run_scope() { running = previous_; }

bool register_function(std::string_view name, dialplan_function function) {
  return functions().add(name, function);
}

// Waits for calls of the function that are under way on other threads, so a function must not
// unregister itself from its own read or write.
void unregister_function(std::string_view name) { functions().remove(name); }

void set_channel_variable_hooks(const channel_variable_hooks* hooks) { channel_hooks = hooks; }

std::string evaluate(run_frame* frame, std::string_view expression) {
  const auto call = as_function(expression);
  if (!call) return std::string(or_empty(read_variable(frame, std::string(expression))));
  // The result is an optional within an optional: the outer one is absent when no such function is
  // registered, the inner one when it cannot be read or gave no value. Only the first case is
  // logged; both evaluate to empty text.
  const auto result = functions().call(call->name, [&](const dialplan_function& function) {
    return function.read ? function.read(frame, call->arguments) : std::nullopt;
  });
  if (!result) {
    HLV_LOG(HLV_LOG_WARNING, "There is no function '%.*s' to read\n",
            static_cast<int>(call->name.size()), call->name.data());
  }
  return result && *result ? **result : std::string();
}

int assign(run_frame* frame, std::string_view name, std::string_view value) {
  const auto call = as_function(name);
  if (!call) return write_variable(frame, name, value);
  const auto result = functions().call(call->name, [&](const dialplan_function& function) {
    return function.write ? function.write(frame, call->arguments, value) : -1;
  });
  if (!result) {
    HLV_LOG(HLV_LOG_WARNING, "There is no function '%.*s' to write\n",
            static_cast<int>(call->name.size()), call->name.data());
  }
  // An unknown function fails just as one without a write does.
  return result.value_or(-1);
}

}  // namespace halvoran

int pbx_builtin_setvar_helper(hlv_channel* channel, const char* name, const char* value) {
  if (!name) return -1;
  return guarded_or(-1, [&] {
    return within_run(channel,
                      [&](run_frame* frame) { return assign(frame, name, or_empty(value)); });
  });
}

const char* pbx_builtin_getvar_helper(hlv_channel* channel, const char* name) {
  if (!name) return nullptr;
  return guarded_or(nullptr, [&] {
    // Only variables are looked up here; a name such as "F(x)" is not called as a function.
    // hlv_func_read does that.
    return within_run(channel, [&](run_frame* frame) { return read_variable(frame, name); });
  });
}

int hlv_func_read(hlv_channel* channel, const char* function, char* buffer, size_t size) {
  if (!function || !buffer || size == 0) return -1;
  return guarded_or(-1, [&] {
    const auto call = as_function(function);
    // The parentheses are required, even with no arguments: "NAME()" is accepted, "NAME" is not.
    if (!call) return -1;
    const auto result = within_run(channel, [&](run_frame* frame) {
      return functions().call(call->name, [&](const dialplan_function& found) {
        return found.read ? found.read(frame, call->arguments) : std::nullopt;
      });
    });
    // An unregistered function, one that cannot be read and one without a value all return -1,
    // leaving the buffer untouched.
    if (!result || !*result) return -1;
    const std::string& text = **result;
    // One byte is reserved for the terminator: "hello" with a size of 4 becomes "hel". A shortened
    // result still returns 0, so the caller cannot tell from it that text was cut.
    const size_t copied = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
    return 0;
  });
}
