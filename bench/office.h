// The office that the load driver boots: a folder with the host's files and a phone module
// configuration of N phones, each with a line and a mailbox, and the identities that those phones
// present. Written by one thread; the identities may then be read by any.
#pragma once

#include <string>
#include <vector>

#include "tests/phone/certificates.h"

namespace bench {

// What one phone of the office presents: its certificate, and the user name and PIN of its line.
struct office_phone {
  phone::identity who;
  std::string username;
  std::string pin;
};

// The phones of the largest office, made once. Keys are made on every core, since 10,000 take a
// while.
std::vector<office_phone> make_phones(const phone::authority& signer, int count);

// Settings of the phone module's [general] that a run changes; empty ones are left at their
// defaults.
struct office_settings {
  int port = 0;  // The PJSIP stack's UDP and TCP port on 127.0.0.1.
  std::string message_delay;
  std::string initial_threads;
  std::string max_threads;
};

// Writes a fresh office of the first `count` phones into `folder`, emptying it first.
void write_office(const std::string& folder, const phone::authority& signer,
                  const std::vector<office_phone>& phones, int count,
                  const office_settings& settings);

// A port on 127.0.0.1 that is free for TCP and UDP alike, as far as can be told now.
int free_port();

}  // namespace bench
