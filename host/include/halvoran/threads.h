// Threads and thread pools.
#pragma once

#include <pthread.h>
#include <stddef.h>

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_module;

size_t hlv_background_stacksize(void);

// Starts a joinable thread. A `stack_size` of 0 is the default.
int hlv_pthread_create_stack(pthread_t* thread, void* (*start)(void* data), void* data,
                             size_t stack_size);

// Starts a detached thread that keeps `module` in use until `start` has returned, so that it
// cannot outlive its code. -1 also when the module is being unloaded or the host is stopping.
int hlv_pthread_create_detached_stack(struct hlv_module* module, void* (*start)(void* data),
                                      void* data, size_t stack_size);

struct hlv_threadpool;

enum { HLV_THREADPOOL_OPTIONS_VERSION = 1 };

struct hlv_threadpool_options {
  int version;
  int idle_timeout;    // Seconds after which a thread without work ends.
  int auto_increment;  // Threads added when a task finds none idle.
  int initial_size;
  int max_size;
};

// Null on failure.
struct hlv_threadpool* hlv_threadpool_create(const char* name,
                                             const struct hlv_threadpool_options* options);
// Tasks start in the order pushed; their results are ignored.
int hlv_threadpool_push(struct hlv_threadpool* pool, int (*task)(void* data), void* data);
// Runs every task that was pushed, waits for them, and frees the pool.
void hlv_threadpool_shutdown(struct hlv_threadpool* pool);

HLV_END_DECLS
