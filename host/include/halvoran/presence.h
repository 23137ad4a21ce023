// Presence states. Writing "state,subtype,message" to the dialplan function
// "PRESENCE_STATE(CustomPresence:name)" sets one, and the host keeps it across restarts.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

enum hlv_presence {
  HLV_PRESENCE_NOT_SET = 0,
  HLV_PRESENCE_UNAVAILABLE = 1,
  HLV_PRESENCE_AVAILABLE = 2,
  HLV_PRESENCE_AWAY = 3,
  HLV_PRESENCE_XA = 4,
  HLV_PRESENCE_CHAT = 5,
  HLV_PRESENCE_DND = 6,
  HLV_PRESENCE_INVALID = 7,
};

// The state of a provider such as "CustomPresence:100". The caller frees both texts with free();
// each is null when the provider has no state.
enum hlv_presence hlv_presence_state(const char* provider, char** subtype, char** message);

// "not_set", "unavailable", "available", "away", "xa", "chat", "dnd" or "invalid".
const char* hlv_presence_state2str(enum hlv_presence state);
// The reverse, ignoring case; HLV_PRESENCE_INVALID for any other text.
enum hlv_presence hlv_presence_state_val(const char* text);

HLV_END_DECLS
