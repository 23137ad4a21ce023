// Placing a call to one destination. A dial is used by one thread at a time.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_channel;
struct hlv_dial;

enum hlv_dial_option {
  HLV_DIAL_OPTION_ANSWER_EXEC = 1,  // Run "application,arguments" once the call is answered.
};

enum hlv_dial_result {
  HLV_DIAL_RESULT_FAILED,
  HLV_DIAL_RESULT_UNANSWERED,
  HLV_DIAL_RESULT_ANSWERED
};

// Null when memory runs out.
struct hlv_dial* hlv_dial_create(void);
// Hangs up what is left of the call.
void hlv_dial_destroy(struct hlv_dial* dial);

// Names the destination. -1 for an unknown technology or an empty resource.
int hlv_dial_append(struct hlv_dial* dial, const char* technology, const char* resource);

// Creates the channel without calling yet. -1 when the destination cannot be reached.
int hlv_dial_prerun(struct hlv_dial* dial);

// The dial's own channel, without a new reference; null before hlv_dial_prerun. Setting the
// variable "__SIPADDHEADER<n>" to "Name:value" on a SIP channel, or writing the function
// "PJSIP_HEADER(add,Name)" on a PJSIP one, adds a header to the call.
struct hlv_channel* hlv_dial_get_channel(struct hlv_dial* dial, int index);

int hlv_dial_option_global_enable(struct hlv_dial* dial, enum hlv_dial_option option,
                                  const char* value);

// Calls, and returns when nobody answered or the application of an answered call has ended.
enum hlv_dial_result hlv_dial_run(struct hlv_dial* dial);

HLV_END_DECLS
