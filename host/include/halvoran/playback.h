// Playing a sound to a channel under the control of its keys. Runs on the channel's own thread.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_channel;

enum hlv_playback_event { HLV_PLAYBACK_REWIND = 1, HLV_PLAYBACK_FORWARD = 2 };

typedef void hlv_playback_position_fn(struct hlv_channel* channel, long position_ms,
                                      enum hlv_playback_event event);

// `file` names the sound with or without its extension: a WAV file, whose header gives its length,
// or a voicemail message's record, whose "duration=" line gives it in seconds; a relative name
// starts at the variable-data directory.
// Each of the five texts is a set of keys, or null; a key that both pauses and stops, pauses.
// Playback starts at `*offset_ms` and leaves there the position reached. Returns 0 at the end of
// the sound, the stop key that was pressed, or -1 when the sound is missing or the call ended.
int hlv_control_streamfile(struct hlv_channel* channel, const char* file, const char* forward,
                           const char* rewind, const char* stop, const char* pause,
                           const char* restart, int skip_ms, long* offset_ms);

// The same, and reports the position after each jump.
int hlv_control_streamfile_w_cb(struct hlv_channel* channel, const char* file, const char* forward,
                                const char* rewind, const char* stop, const char* pause,
                                const char* restart, int skip_ms, long* offset_ms,
                                hlv_playback_position_fn* on_position);

HLV_END_DECLS
