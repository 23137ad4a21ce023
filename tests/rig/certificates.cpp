/*
 * Makes RSA keys and X.509 certificates in memory with OpenSSL. An authority signs its own
 * certificate first, and later signs those it issues, each with a fresh key; certificate and key
 * travel together as a credential. Failures while making or reading them throw, whereas decryption
 * answers with an empty string. The shared authority and the shared phone credential are built on
 * first use and then kept for the whole process, the phone's being issued by that authority.
 */
#include "tests/rig/certificates.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace rig {
namespace {

using bio_owner = std::unique_ptr<BIO, decltype(&BIO_free)>;
using x509_owner = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate helper: ") + what);
}

std::shared_ptr<EVP_PKEY> rsa_key(int bits) {
  EVP_PKEY* const key = EVP_RSA_gen(static_cast<unsigned>(bits));
  check(key != nullptr, "EVP_RSA_gen");
  // The deleter frees the key with its last owner, so copies of a credential can share it.
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The data still belongs to the BIO, so it is copied before the caller frees that.
  return std::string(data, static_cast<size_t>(size));
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context names issuer and subject, which some extension values are worked out from. For a
  // self-signed certificate both are the same object.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* const extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  // X509_add_ext stores a copy, so the extension made here must still be freed. The -1 appends it
  // at the end.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// Makes and signs a certificate; `issuer` null makes it self-signed.
std::string make_certificate(const std::string& name, EVP_PKEY* key, X509* issuer,
                             EVP_PKEY* issuer_key, validity valid, bool is_authority) {
  // Shared by all calls, so no two certificates of one process have the same serial, even when
  // made on several threads. It is raised before use, so the first is 2.
  static std::atomic<long> serial = 1;
  x509_owner certificate(X509_new(), X509_free);
  check(certificate != nullptr, "X509_new");
  // Versions count from zero: 2 stands for X.509 v3, the first that allows extensions.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), ++serial);
  // Both times are offsets in seconds from now, so a negative not_after makes a certificate that
  // has already expired.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), valid.not_before);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), valid.not_after);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* const subject = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  // A self-signed certificate is its own signer. Its subject must therefore be filled in by now,
  // or an empty issuer name would be copied.
  X509* const signer = issuer ? issuer : certificate.get();
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
  // Without CA:TRUE verifiers refuse it as an issuer. Issued certificates get neither extension.
  if (is_authority) {
    add_extension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // Signing comes last because the signature covers all the fields above; a later change would
  // break it. X509_sign returns the signature's length, hence the test for more than zero.
  check(X509_sign(certificate.get(), issuer_key, EVP_sha256()) > 0, "X509_sign");
  const bio_owner bio(BIO_new(BIO_s_mem()), BIO_free);
  check(PEM_write_bio_X509(bio.get(), certificate.get()) == 1, "PEM_write_bio_X509");
  return bio_text(bio.get());
}

x509_owner read_certificate(const std::string& pem) {
  // The BIO reads straight from `pem` without a copy, so the string must outlive it.
  const bio_owner bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  x509_owner certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
  check(certificate != nullptr, "PEM_read_bio_X509");
  return certificate;
}

}  // namespace

credential::credential(std::string certificate_pem, std::shared_ptr<EVP_PKEY> key)
    : pem_(std::move(certificate_pem)), key_(std::move(key)) {}

std::string credential::key_pem() const {
  const bio_owner bio(BIO_new(BIO_s_mem()), BIO_free);
  // No cipher and no passphrase are given, so the key is written unencrypted.
  check(PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  return bio_text(bio.get());
}

std::string credential::decrypt(const std::string& block) const {
  const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new(key_.get(), nullptr), EVP_PKEY_CTX_free);
  if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) {
    return "";
  }
  const auto* const in = reinterpret_cast<const unsigned char*>(block.data());
  size_t size = 0;
  // The first call only asks for room, the key's full size: 256 bytes for a 2048-bit key. The
  // second sets the true length, to which the text is then cut.
  if (EVP_PKEY_decrypt(context.get(), nullptr, &size, in, block.size()) <= 0) return "";
  std::string plain(size, '\0');
  if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &size, in,
                       block.size()) <= 0) {
    return "";
  }
  plain.resize(size);
  return plain;
}

authority::authority(const std::string& name, int bits)
    : self_([&] {
        auto key = rsa_key(bits);
        // The same key is both subject and signer, and a null issuer makes the certificate
        // self-signed. The key is moved away only after this call has used it.
        std::string pem = make_certificate(name, key.get(), nullptr, key.get(), {}, true);
        return credential(std::move(pem), std::move(key));
      }()),
      name_(name) {}

credential authority::issue(const std::string& name, int bits, validity valid) const {
  auto key = rsa_key(bits);
  // The issuer is parsed again from its PEM because a credential holds its certificate only as
  // text.
  const x509_owner issuer = read_certificate(self_.pem());
  // The authority's own key signs; credential keeps it private, so it is read back from PEM.
  const std::string issuer_key_pem = self_.key_pem();
  const bio_owner key_bio(BIO_new_mem_buf(issuer_key_pem.c_str(), -1), BIO_free);
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> issuer_key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  check(issuer_key != nullptr, "issuer key");
  // The new key goes into the certificate while the authority's key signs it; the final false
  // leaves out the right to sign others.
  std::string pem = make_certificate(name, key.get(), issuer.get(), issuer_key.get(), valid, false);
  return credential(std::move(pem), std::move(key));
}

const authority& shared_authority() {
  // A local static is built once, even when several threads come first together, so the slow key
  // generation is paid for a single time.
  static const authority made;
  return made;
}

const credential& shared_phone() {
  static const credential made = shared_authority().issue("phone");
  return made;
}

}  // namespace rig
