// The state of the host as a whole.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

enum { HLV_OPT_FULLY_BOOTED = 0x200 };

// The options word: a set of HLV_OPT_* bits.
unsigned hlv_options(void);

// The absolute path of the variable-data directory, without a closing slash.
const char* hlv_var_directory(void);

HLV_END_DECLS
