// Scheduler contexts: callbacks that run after a delay on the clock of hlv_tvnow.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_sched_context;

// Null on failure.
struct hlv_sched_context* hlv_sched_context_create(void);
// Starts the thread on which the context's callbacks run, one at a time.
int hlv_sched_start_thread(struct hlv_sched_context* context);
// Waits for a callback that is under way, and forgets those that are not due yet.
void hlv_sched_context_destroy(struct hlv_sched_context* context);

// Returns the entry's id, or -1. The entry repeats while its callback returns non-zero.
int hlv_sched_add(struct hlv_sched_context* context, int delay_ms, int (*callback)(void* data),
                  void* data);
// 0 when the callback will not run; -1 when it has run or is running. Never waits.
int hlv_sched_del(struct hlv_sched_context* context, int id);

HLV_END_DECLS
