// What the host's own families push onto a thread pool. Any thread.
#pragma once

#include <functional>

#include "halvoran/threads.h"

namespace halvoran {

// As hlv_threadpool_push, for a task of the host.
int threadpool_push(hlv_threadpool* pool, std::function<void()> task);

}  // namespace halvoran
