/*
 * Builds X.509 certificates with OpenSSL and hands them out as PEM text. make_certificate fills in
 * version, serial, period, key and subject; the authority's constructor and issue then add the
 * issuer name and extensions and sign last, because the signature covers all the rest. The
 * authority keeps its own certificate as PEM, and issue parses it again on each call to get the
 * issuer's name and key identifier. Steps that go through check end in an exception when they
 * fail.
 */
#include "tests/phone/certificates.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace phone {
namespace {

struct x509_deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct bio_deleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using certificate_ptr = std::unique_ptr<X509, x509_deleter>;

void check(bool done, const char* what) {
  if (!done) throw std::runtime_error(std::string("certificate: ") + what);
}

// The context gives OpenSSL both certificates: "hash" is computed from the subject's public key,
// and "keyid" is taken from the issuer's subject key identifier. So the subject needs its key, and
// the issuer its identifier, before this is called. A self-signed certificate is passed as both.
void add_extension(X509& certificate, X509& issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, &issuer, &certificate, nullptr, nullptr, 0);
  X509_EXTENSION* const extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  // The certificate stores a copy, so the extension made here still has to be freed; -1 appends
  // it.
  X509_add_ext(&certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `subject` and `key`, valid in the period given, not signed yet.
certificate_ptr make_certificate(const std::string& subject, EVP_PKEY& key,
                                 std::chrono::seconds from, std::chrono::seconds until) {
  certificate_ptr certificate(X509_new());
  check(certificate != nullptr, "allocation");
  // The field counts from zero, so 2 means version 3, the version that may carry extensions.
  X509_set_version(certificate.get(), 2);
  unsigned char serial[8];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // With the top bit clear the serial needs no leading zero byte in DER: a first byte of 0xff
  // becomes 0x7f.
  serial[0] &= 0x7f;
  BIGNUM* const number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  // Both times are offsets in seconds from now, so -3600 starts the period an hour ago.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), from.count());
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), until.count());
  X509_set_pubkey(certificate.get(), &key);
  X509_NAME* const name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Zorbel"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(subject.c_str()), -1, -1, 0);
  return certificate;
}

std::string pem_of(X509& certificate) {
  const std::unique_ptr<BIO, bio_deleter> bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), &certificate) == 1, "PEM");
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminator and goes away with the
  // BIO, hence the copy by length.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, length);
}

certificate_ptr read_pem(const std::string& text) {
  const std::unique_ptr<BIO, bio_deleter> bio(BIO_new_mem_buf(text.data(), -1));
  certificate_ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  check(certificate != nullptr, "reading PEM");
  return certificate;
}

}  // namespace

authority::authority(const std::string& name, int bits) : key_(make_rsa_key(bits)), name_(name) {
  const certificate_ptr certificate =
      make_certificate(name, *key_, -std::chrono::hours(1), std::chrono::hours(24 * 3650));
  // Issuer and subject are the same name and the key signs itself, which makes this a root.
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()));
  add_extension(*certificate, *certificate, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(*certificate, *certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(*certificate, *certificate, NID_subject_key_identifier, "hash");
  check(X509_sign(certificate.get(), key_.get(), EVP_sha256()) > 0, "signing");
  certificate_ = pem_of(*certificate);
}

identity authority::issue(const std::string& mac, const issue_options& options) const {
  identity made{mac, make_rsa_key(options.bits), {}};
  const certificate_ptr issuer = read_pem(certificate_);
  const certificate_ptr certificate =
      make_certificate(mac, *made.key, options.valid_from, options.valid_until);
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer.get()));
  add_extension(*certificate, *issuer, NID_basic_constraints, "CA:FALSE");
  add_extension(*certificate, *issuer, NID_authority_key_identifier, "keyid");
  // The authority's key signs here; the phone's new key is only certified.
  check(X509_sign(certificate.get(), key_.get(), EVP_sha256()) > 0, "signing");
  made.certificate = pem_of(*certificate);
  return made;
}

identity copy_of(const identity& who) {
  // Both handles free the key on destruction, so the count must rise before a second one takes the
  // pointer.
  EVP_PKEY_up_ref(who.key.get());
  return {who.mac, private_key(who.key.get()), who.certificate};
}

std::string random_mac() {
  unsigned char address[6];
  check(RAND_bytes(address, sizeof address) == 1, "random MAC");
  address[0] &= 0xfe;  // Not a group address.
  return hex(std::string_view(reinterpret_cast<const char*>(address), sizeof address));
}

}  // namespace phone
