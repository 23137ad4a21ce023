// Configuration files, and the name-value lists that other families use too.
//
// A loaded configuration never changes, so any number of threads may read it.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_variable {
  const char* name;
  const char* value;
  int lineno;  // The line in its file; 0 for a variable made by hlv_variable_new.
  struct hlv_variable* next;
};

// A list of one, with copies of both texts; null when memory runs out.
struct hlv_variable* hlv_variable_new(const char* name, const char* value);
// Frees a whole list made by hlv_variable_new. Accepts null.
void hlv_variables_destroy(struct hlv_variable* list);

struct hlv_config;
struct hlv_category;

enum { HLV_CONFIG_NOCACHE = 4 };

// What hlv_config_load2 returns for a malformed file, which it has named in the log with its line.
extern struct hlv_config* const HLV_CONFIG_INVALID;

// Reads `file`, absolute or relative to the configuration directory, on behalf of `module`, and
// runs the hooks that wait for that pair. Null when the file is missing.
struct hlv_config* hlv_config_load2(const char* file, const char* module, unsigned flags);
// Accepts null and HLV_CONFIG_INVALID.
void hlv_config_destroy(struct hlv_config* config);

// Sections in file order; null after the last. They live as long as their configuration.
const struct hlv_category* hlv_category_first(const struct hlv_config* config);
const struct hlv_category* hlv_category_next(const struct hlv_category* category);

// The same for the sections of one name, ignoring case. Constant time.
const struct hlv_category* hlv_category_get(const struct hlv_config* config, const char* name);
const struct hlv_category* hlv_category_next_named(const struct hlv_category* category);

const char* hlv_category_name(const struct hlv_category* category);
// The section's variables in file order; null when it has none.
const struct hlv_variable* hlv_category_variables(const struct hlv_category* category);

// Calls `hook` on the loading thread whenever `module` loads `file`. The hook owns the copy it is
// given, which is null for a missing file. A malformed file runs no hook.
int hlv_config_hook_register(const char* name, const char* file, const char* module,
                             int (*hook)(struct hlv_config* config));
// Waits for the calls of that hook that are under way. An unknown name is ignored.
void hlv_config_hook_unregister(const char* name);

// 1 for yes, true, y, t, 1 and on, ignoring case; else 0.
int hlv_true(const char* text);
// 1 for no, false, n, f, 0 and off, ignoring case; else 0.
int hlv_false(const char* text);

HLV_END_DECLS
