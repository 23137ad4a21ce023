// Variables and functions of the dialplan, and the run in which they are read and written. Any
// thread; a run belongs to the thread that interprets it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/text.h"

struct hlv_channel;
struct hlv_msg;

namespace halvoran {

// One run of an extension: for a text message, or for a call's channel.
struct run_frame {
  hlv_channel* channel = nullptr;
  hlv_msg* msg = nullptr;
  // Variables set without a function, when there is no channel to keep them.
  support::name_map<std::string> locals;
};

// The run that this thread interprets now, or null. A run makes itself current for its scope, so
// that an application that sets a variable through the C interface writes to it.
run_frame* current_run();
class current_run_scope {
 public:
  explicit current_run_scope(run_frame& frame);
  current_run_scope(const current_run_scope&) = delete;
  current_run_scope& operator=(const current_run_scope&) = delete;
  ~current_run_scope();

 private:
  run_frame* previous_;
};

// A function of the dialplan, "NAME(arguments)". `frame` is null outside any run. Either may be
// null for a function that cannot be read or written.
struct dialplan_function {
  std::optional<std::string> (*read)(run_frame* frame, std::string_view arguments) = nullptr;
  // -1 on failure.
  int (*write)(run_frame* frame, std::string_view arguments, std::string_view value) = nullptr;
};

// False when the name (which ignores case) is taken.
bool register_function(std::string_view name, dialplan_function function);
void unregister_function(std::string_view name);

// Where the channel family keeps channel variables. Until it installs its hooks, a channel has
// none. `get` runs under the channel's lock, held by the caller of pbx_builtin_getvar_helper.
struct channel_variable_hooks {
  const char* (*get)(hlv_channel* channel, const char* name);
  void (*set)(hlv_channel* channel, const char* name, const char* value);
};
void set_channel_variable_hooks(const channel_variable_hooks* hooks);

// "${NAME}" or "${FUNCTION(arguments)}" once its inner text is substituted: the variable or the
// function's result, empty when absent.
std::string evaluate(run_frame* frame, std::string_view expression);

// Writes a variable, or a function for a name of the form "FUNCTION(arguments)". -1 on failure.
int assign(run_frame* frame, std::string_view name, std::string_view value);

}  // namespace halvoran
