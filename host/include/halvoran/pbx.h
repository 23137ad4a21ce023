// The dialplan: contexts, extensions and hints, applications, variables and functions.
#pragma once

#include <stddef.h>

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_channel;
struct hlv_module;

// The priority of a hint, whose `application` is the hint's text.
enum { HLV_PRIORITY_HINT = -1 };

int hlv_context_find_or_create(const char* context, const char* registrar);

// 1 when the context exists, else 0.
int hlv_context_find(const char* context);

// Removes what `registrar` added to `context`, or to every context when that is null. A context
// goes with its last extension, unless another registrar has asked for it too.
void hlv_context_destroy(const char* context, const char* registrar);

// Adds one priority to a context that exists. Without `replace`, a priority that is already there
// is a failure. `label` and `data` may be null.
int hlv_add_extension(const char* context, int replace, const char* extension, int priority,
                      const char* label, const char* application, const char* data,
                      const char* registrar);
int hlv_context_remove_extension(const char* context, const char* extension, int priority,
                                 const char* registrar);

// `execute` runs on the channel's own thread, and keeps `module` in use while it does. Its `data`
// may be null. A negative result ends the call.
int hlv_register_application2(const char* name,
                              int (*execute)(struct hlv_channel* channel, const char* data),
                              struct hlv_module* module);
int hlv_unregister_application(const char* name);

// Splits `text` in place at each `delimiter` that is not quoted, escaped or in parentheses, and
// removes the quoting. The last of at most `capacity` arguments takes the rest. Returns how many
// there are.
unsigned __hlv_app_separate_args(char* text, char delimiter, char** arguments, unsigned capacity);

// Sets a channel variable or, for a name of the form "FUNCTION(arguments)", writes that function.
// `channel` may be null for a function that needs none.
int pbx_builtin_setvar_helper(struct hlv_channel* channel, const char* name, const char* value);

// A channel variable, or null. The caller holds the channel's lock while it uses the result.
const char* pbx_builtin_getvar_helper(struct hlv_channel* channel, const char* name);

// Reads "FUNCTION(arguments)" into `buffer`, cut to fit. `channel` may be null.
int hlv_func_read(struct hlv_channel* channel, const char* function, char* buffer, size_t size);

HLV_END_DECLS
