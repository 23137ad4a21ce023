// Waiting for a descriptor to become readable. Any thread.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "halvoran/utils.h"
#include "host/common.h"

int hlv_wait_for_input(int fd, int timeout_ms) {
  using std::chrono::steady_clock;
  // A signal must not shorten the wait nor lengthen it, so a retry waits for what is left.
  const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (int wait = timeout_ms;;) {
    pollfd watched{fd, POLLIN, 0};
    const int result = poll(&watched, 1, wait);
    // A descriptor that is not open is a failure, not input.
    if (result > 0 && (watched.revents & POLLNVAL)) {
      errno = EBADF;
      return -1;
    }
    if (result >= 0 || errno != EINTR) return result < 0 ? -1 : result;
    if (timeout_ms < 0) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
    wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }
}
