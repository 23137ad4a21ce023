// What every header of the Halvoran module interface needs from the compiler.
//
// The interface is plain C. Unless a declaration says otherwise: any thread may make the call, a
// text is NUL-terminated, not null and copied if the host keeps it, and an int result is 0 for
// success and -1 for failure.
#pragma once

#ifdef __cplusplus
#define HLV_BEGIN_DECLS extern "C" {
#define HLV_END_DECLS }
#else
#define HLV_BEGIN_DECLS
#define HLV_END_DECLS
#endif

#define HLV_PRINTF(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))
