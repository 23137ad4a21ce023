// The load: simulated phones that boot against the host, many at a time, each from an address of
// its own on the loopback network, and phones that keep Echo requests in flight. A run blocks the
// calling thread and tells its progress on standard error.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "bench/office.h"

namespace bench {

struct boot_result {
  int succeeded = 0;
  int failed = 0;
  std::string first_failure;    // What went wrong with the first phone that failed; empty if none.
  double pauses_per_phone = 0;  // Chunks after the first of each answer, averaged over phones.
  std::chrono::duration<double> elapsed{};
};

// Boots the first `count` phones, `at_once` at a time: handshake, token, configuration. Phone i
// sends from 127.`subnet`.x.y, where x.y counts i from 1.
boot_result boot_phones(const std::vector<office_phone>& phones, int count, int at_once, int port,
                        int subnet, const std::string& label);

// Waits until the phone module answers an Echo, which it does once the host has fully booted:
// until then, what phones send waits in the host. False when it did not within a minute.
bool wait_until_answering(const office_phone& any, int port, int subnet);

struct echo_result {
  long answered = 0;
  long failed = 0;
  std::chrono::duration<double> elapsed{};
};

// Keeps `in_flight` Echo requests going, one from each of as many phones, for `duration`.
echo_result echo_load(const std::vector<office_phone>& phones, int in_flight, int port, int subnet,
                      std::chrono::seconds duration);

}  // namespace bench
