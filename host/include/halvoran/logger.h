// The host's log. A format brings its own closing line feed.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

enum { HLV_LOG_DEBUG, HLV_LOG_VERBOSE, HLV_LOG_NOTICE, HLV_LOG_WARNING, HLV_LOG_ERROR };

#define HLV_LOG(level, ...) hlv_log(level, __FILE_NAME__, __LINE__, __func__, __VA_ARGS__)

// Writes one entry at one of HLV_LOG_* or a registered level. HLV_LOG_DEBUG is written only while
// the debug level is at least 1. Control characters in the text cannot forge a second entry.
void hlv_log(int level, const char* file, int line, const char* function, const char* format, ...)
    HLV_PRINTF(5, 6);

// Writes at HLV_LOG_VERBOSE when the verbosity is at least `level`.
void __hlv_verbose(const char* file, int line, const char* function, int level, const char* format,
                   ...) HLV_PRINTF(5, 6);

// Returns the id of a new level, or -1 when the name is taken.
int hlv_logger_register_level(const char* name);
void hlv_logger_unregister_level(const char* name);

// What `core set debug` and `core set verbose` last set.
int hlv_debug_level(void);
int hlv_verbose_level(void);

HLV_END_DECLS
