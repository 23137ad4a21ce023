// Modules: the record a shared library registers, and use counts.
//
// The host calls the three entries of a module one at a time. Before `unload` it stops starting
// the module's CLI commands, manager actions and applications, and waits for those under way.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

#define HALVORAN_MODULE_KEY "This module is built for the Halvoran telephony server."

struct hlv_module;

enum { HLV_MODULE_LOAD_FAILURE = -1, HLV_MODULE_LOAD_SUCCESS = 0, HLV_MODULE_LOAD_DECLINE = 1 };

enum {
  HLV_MODFLAG_GLOBAL_SYMBOLS = 1,  // Modules loaded later may call what this one exports.
  HLV_MODFLAG_LOAD_ORDER = 2,      // `load_priority` counts; lower loads first.
};

enum { HLV_MODULE_SUPPORT_EXTENDED = 2 };

struct hlv_module_info {
  struct hlv_module* self;  // Filled in by the host.
  int (*load)(void);        // Returns one of HLV_MODULE_LOAD_*.
  int (*reload)(void);      // May be null.
  int (*unload)(void);
  const char* name;
  const char* description;
  const char* key;
  unsigned flags;
  int load_priority;
  int support_level;
};

// Called once by a constructor of the library, while the host opens it. The host keeps `info`.
void hlv_module_register(struct hlv_module_info* info);

// A module with use references cannot be unloaded.
void hlv_module_ref(struct hlv_module* module);
void hlv_module_unref(struct hlv_module* module);

// 1 when the module with this file name, such as "res_pjsip.so", is running; else 0.
int hlv_module_check(const char* file_name);

HLV_END_DECLS
