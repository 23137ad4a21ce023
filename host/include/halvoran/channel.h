// Channels: the host's side of a call. A channel is a ho2 object, and outlives its call while a
// reference is held. Its name, unique id, technology and creation time never change.
#pragma once

#include <sys/time.h>

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_channel;
struct hlv_variable;

enum hlv_call_state { HLV_STATE_DOWN = 0, HLV_STATE_RINGING = 5, HLV_STATE_UP = 6 };

struct hlv_channel_driver {
  const char* type;  // "SIP", "PJSIP", ...
  // The technology's own id of the call: the Call-ID for SIP. May be null. The caller holds the
  // channel's lock while it uses the result.
  const char* (*get_pvt_uniqueid)(struct hlv_channel* channel);
};

// "TECH/peer-" and eight hexadecimal digits.
const char* hlv_channel_name(const struct hlv_channel* channel);
const char* hlv_channel_uniqueid(const struct hlv_channel* channel);
const struct hlv_channel_driver* hlv_channel_tech(const struct hlv_channel* channel);
struct timeval hlv_channel_creationtime(const struct hlv_channel* channel);
enum hlv_call_state hlv_channel_state(struct hlv_channel* channel);

// The technology's private data. It lives as long as the channel.
void* hlv_channel_tech_pvt(const struct hlv_channel* channel);

int hlv_answer(struct hlv_channel* channel);

// Walks the channels of the calls that are in progress now and whose names begin with `prefix`,
// ignoring case. One thread at a time.
struct hlv_channel_iterator;
struct hlv_channel_iterator* hlv_channel_iterator_by_name_new(const char* prefix);
// A new reference, or null at the end.
struct hlv_channel* hlv_channel_iterator_next(struct hlv_channel_iterator* iterator);
void hlv_channel_iterator_destroy(struct hlv_channel_iterator* iterator);

// Sends an INFO inside a call of the SIP channel driver. Any argument but the channel may be null;
// a body needs its content type. -1 when the call has ended.
int hlv_sipinfo_send(struct hlv_channel* channel, struct hlv_variable* headers,
                     const char* content_type, const char* body, void* reserved);

HLV_END_DECLS
