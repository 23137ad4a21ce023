// Certificates for tests: an authority that signs phones' certificates, made afresh with the
// crypto library so that no key is ever committed. One thread at a time per object.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

namespace rig {

// A certificate with its private key.
class credential {
 public:
  credential(std::string certificate_pem, std::shared_ptr<EVP_PKEY> key);

  const std::string& pem() const { return pem_; }
  // The private key, PEM, unencrypted.
  std::string key_pem() const;
  // What the phone does with the HandshakeResponse's password: RSA with PKCS#1 v1.5 padding.
  // Empty when the block does not decrypt with this key.
  std::string decrypt(const std::string& block) const;

 private:
  std::string pem_;
  std::shared_ptr<EVP_PKEY> key_;
};

// Validity relative to now, in seconds.
struct validity {
  long not_before = -3600;
  long not_after = 24L * 3600;
};

// A self-signed authority with an RSA key.
class authority {
 public:
  explicit authority(const std::string& name = "Test Phone Authority", int bits = 2048);

  const credential& self() const { return self_; }
  const std::string& pem() const { return self_.pem(); }

  // A certificate for `name` with a fresh RSA key of `bits`, signed by this authority.
  credential issue(const std::string& name, int bits = 2048, validity valid = {}) const;

 private:
  credential self_;
  std::string name_;
};

// One authority, and one phone certificate that it signed, for every test of a program: keys
// take a while to make.
const authority& shared_authority();
const credential& shared_phone();

}  // namespace rig
