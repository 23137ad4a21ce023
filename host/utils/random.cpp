// Random numbers for tags, nonces and identifiers that a peer must not guess. Any thread.
#include <openssl/err.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <climits>
#include <cstdlib>

#include "halvoran/utils.h"
#include "host/common.h"

long hlv_random(void) {
  unsigned long bits = 0;
  auto* const bytes = reinterpret_cast<unsigned char*>(&bits);
  if (RAND_bytes(bytes, sizeof bits) != 1) {
    ERR_clear_error();
    // The kernel's source is as good, and blocks only until it has been seeded.
    if (getrandom(bytes, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
      HLV_LOG(HLV_LOG_ERROR, "No source of random numbers is left\n");
      std::abort();
    }
  }
  return static_cast<long>(bits & LONG_MAX);
}
