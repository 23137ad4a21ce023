// Certificates for tests: an authority that the server trusts, and the identities of phones that
// it signs. Keys are made afresh in every run; nothing is stored. Any thread; one object is not
// shared between threads.
#pragma once

#include <chrono>
#include <string>

#include "tests/phone/cipher.h"

namespace phone {

// What a phone holds: its MAC address, its key and its certificate.
struct identity {
  std::string mac;
  private_key key;
  std::string certificate;  // PEM
};

struct issue_options {
  int bits = 2048;
  // The validity period around now; a negative end makes an expired certificate.
  std::chrono::seconds valid_from = -std::chrono::hours(1);
  std::chrono::seconds valid_until = std::chrono::hours(24 * 365);
};

// A self-signed certificate authority.
class authority {
 public:
  explicit authority(const std::string& name = "Zorbel Test Authority", int bits = 2048);

  // Its certificate, to be given to the server as the trust certificate.
  const std::string& certificate() const { return certificate_; }
  // A certificate for a phone of that MAC address, with a fresh key, signed by this authority.
  identity issue(const std::string& mac, const issue_options& options = {}) const;

 private:
  private_key key_;
  std::string name_;
  std::string certificate_;
};

// The same identity for another holder: its own handle to the same key.
identity copy_of(const identity& who);

// A random MAC address in the form phones send: twelve upper-case hexadecimal digits.
std::string random_mac();

}  // namespace phone
