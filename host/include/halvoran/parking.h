// What the host publishes about parked calls.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct stasis_message_type;
struct stasis_topic;

enum hlv_parked_call_event { HLV_PARKED_CALL = 0, HLV_PARKED_CALL_TIMEOUT, HLV_PARKED_CALL_GIVEUP };

// The payload of a message of hlv_parked_call_type().
struct hlv_parked_call_payload {
  enum hlv_parked_call_event event_type;
  const char* parker_dial_string;  // "TECH/peer"
  unsigned parkingspace;
};

// Both live as long as the host; the caller gets no reference.
struct stasis_topic* hlv_parking_topic(void);
const struct stasis_message_type* hlv_parked_call_type(void);

HLV_END_DECLS
