#include "module/phone_message/session.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "halvoran/utils.h"
#include "module/phone_config.h"
#include "module/phone_message/outgoing.h"
#include "module/phone_message/store.h"
#include "support/base64.h"
#include "support/container.h"

namespace zorbel {
namespace {

constexpr unsigned session_buckets = 257;
constexpr size_t max_id = 127;
constexpr size_t common_pass_size = 40;
// The phone's answer buffer holds a block of a 4096-bit modulus.
constexpr int max_key_bits = 4096;

container<phone_msg_session, &phone_msg_session::id> sessions;
std::atomic<unsigned> global_auth_flags = 0;

// The sessions of each MAC, so that a handshake finds its MAC's predecessors without a walk.
// Holds the same sessions as the container, and loses each before the container does.
std::mutex mac_index_lock;
name_map<std::vector<ref<phone_msg_session>>> mac_index;

std::mutex trust_lock;
std::string trust_certificate;

using bio_owner = handle<BIO, BIO_free>;
using x509_owner = handle<X509, X509_free>;

x509_owner read_pem_certificate(std::string_view pem) {
  const bio_owner bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) throw std::bad_alloc();
  return x509_owner(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// A MAC holding these could rewrite the store record; the reader drops such messages already.
bool mac_is_safe(std::string_view mac) {
  return std::none_of(mac.begin(), mac.end(), [](char c) {
    return c == ';' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

std::string generated_id(time_t now, std::string_view contact) {
  const std::string seed = cut(
      format("%ld%.*s", static_cast<long>(now), static_cast<int>(contact.size()), contact.data()),
      max_id);
  return cut(format("%d%ld", text_hash(seed), hlv_random()), max_id);
}

// The library's chain verification, the trust certificate being the only trusted one. The
// client certificate is handed out whether it verified or not.
bool session_verify_cert(x509_owner& certificate, const std::string& pem) {
  const std::string trusted = [] {
    const std::scoped_lock lock(trust_lock);
    return trust_certificate;
  }();
  if (trusted.empty()) return false;
  const handle<X509_STORE, X509_STORE_free> store(allocated(X509_STORE_new()));
  const x509_owner authority = read_pem_certificate(trusted);
  if (!authority || X509_STORE_add_cert(store.get(), authority.get()) != 1) {
    KVEX_LOG("Unable to read trust cert\n");
    return false;
  }
  certificate = read_pem_certificate(pem);
  if (!certificate) {
    KVEX_LOG("Unable to read client cert\n");
    return false;
  }
  const handle<X509_STORE_CTX, X509_STORE_CTX_free> context(allocated(X509_STORE_CTX_new()));
  if (X509_STORE_CTX_init(context.get(), store.get(), certificate.get(), nullptr) != 1) {
    return false;
  }
  return X509_verify_cert(context.get()) == 1;
}

void index_mac(const ref<phone_msg_session>& session) {
  if (session->mac.empty()) return;
  const std::scoped_lock lock(mac_index_lock);
  mac_index[session->mac].push_back(session);
}

void unindex_mac(const phone_msg_session& session) {
  if (session.mac.empty()) return;
  const std::scoped_lock lock(mac_index_lock);
  const auto found = mac_index.find(session.mac);
  if (found == mac_index.end()) return;
  std::erase_if(found->second, [&](const auto& each) { return each.get() == &session; });
  if (found->second.empty()) mac_index.erase(found);
}

// The 40 bytes encrypted to the phone's RSA key with PKCS#1 v1.5 padding; absent on failure.
std::optional<std::string> encrypt_to_phone(EVP_PKEY* key, std::string_view pass) {
  const handle<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new(key, nullptr));
  if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) {
    return std::nullopt;
  }
  const auto* const in = reinterpret_cast<const unsigned char*>(pass.data());
  size_t size = 0;
  if (EVP_PKEY_encrypt(context.get(), nullptr, &size, in, pass.size()) <= 0) return std::nullopt;
  std::string block(size, '\0');
  if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(block.data()), &size, in,
                       pass.size()) <= 0) {
    return std::nullopt;
  }
  block.resize(size);
  return block;
}

}  // namespace

ref<phone_msg_session> phone_msg_session_alloc(const session_request& request) {
  const time_t now = hlv_tvnow().tv_sec;
  if (request.client_cert.empty()) {
    KVEX_LOG("No client certificate was provided\n");
    return nullptr;
  }
  if (!mac_is_safe(request.mac)) {
    KVEX_LOG("MAC address holds a character that is not allowed\n");
    return nullptr;
  }
  if (request.contact.empty()) {
    KVEX_LOG("Contact allocation failed\n");
    return nullptr;
  }
  if (!request.user_agent) {
    KVEX_LOG("User Agent allocation failed\n");
    return nullptr;
  }
  auto session = make_object<phone_msg_session>();
  session->mac = request.mac;
  session->contact = request.contact;
  session->response_uri = request.response_uri;
  session->user_agent = request.user_agent;
  session->auth_flags = global_auth_flags;
  session->id = request.id.empty() ? generated_id(now, request.contact) : cut(request.id, max_id);
  session->created = session->last_activity = now;
  if (!session_verify_cert(session->certificate, request.client_cert)) return nullptr;
  session->client_cert = request.client_cert;
  index_mac(session);
  if (!sessions.link(*session)) {
    unindex_mac(*session);
    return nullptr;
  }
  return session;
}

ref<phone_msg_session> phone_msg_session_find(std::string_view id) {
  return sessions.find(id.substr(0, max_id));
}

std::vector<ref<phone_msg_session>> phone_msg_sessions() { return sessions.all(); }

std::vector<ref<phone_msg_session>> phone_msg_sessions_with_mac(std::string_view mac) {
  if (mac.empty()) return {};
  const std::scoped_lock lock(mac_index_lock);
  const auto found = mac_index.find(mac);
  return found == mac_index.end() ? std::vector<ref<phone_msg_session>>() : found->second;
}

int phone_msg_set_common_password(phone_msg_outgoing* outgoing, phone_msg_session& session) {
  if (!session.certificate) {
    KVEX_LOG("Client cert is missing from session\n");
    return -1;
  }
  std::string block;
  {
    const auto lock = ssl_lock();
    const handle<EVP_PKEY, EVP_PKEY_free> key(X509_get_pubkey(session.certificate.get()));
    if (!key) {
      KVEX_LOG("failed to get pkey during common password generation\n");
      return -1;
    }
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
      KVEX_LOG("failed to get rsa during common password generation\n");
      return -1;
    }
    if (EVP_PKEY_get_bits(key.get()) > max_key_bits) {
      KVEX_LOG("Client key of %d bits is larger than %d bits\n", EVP_PKEY_get_bits(key.get()),
               max_key_bits);
      return -1;
    }
    std::string pass(common_pass_size, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(pass.data()), common_pass_size) != 1) {
      log_ssl("Unable to draw the common pass: %s\n");
      return -1;
    }
    const std::optional<std::string> encrypted = encrypt_to_phone(key.get(), pass);
    if (!encrypted) {
      log_ssl("Unable to encrypt the common pass: %s\n");
      return -1;
    }
    session.crypto.common_pass = std::move(pass);
    block = *encrypted;
  }
  if (outgoing) outgoing->password = base64_encode(block);
  return 0;
}

void phone_msg_set_auth_requirements(phone_msg_outgoing& outgoing, unsigned flags) {
  outgoing.userlist_auth_requirements = !(flags & auth_user)                 ? "disabled"
                                        : (flags & auth_userlist_configpass) ? "configpass"
                                                                             : "none";
  static constexpr std::pair<unsigned, const char*> words[] = {
      {auth_mac, "mac"}, {auth_user, "user"}, {auth_pass, "pass"}, {auth_configpass, "configpass"}};
  std::string token;
  for (const auto& [bit, word] : words) {
    if (!(flags & bit)) continue;
    if (!token.empty()) token += ',';
    token += word;
  }
  outgoing.token_auth_requirements = non_empty_or(token, "user");
}

void phone_msg_session_mark_authenticated(phone_msg_session* session,
                                          const std::string& response_uri) {
  if (!session) return;
  {
    const object_lock lock(*session);
    const bool moved = !response_uri.empty() && response_uri != session->response_uri;
    // Every request of a phone with its token comes here; most change nothing.
    if (session->authenticated && !session->inactive && !moved && !session->unstored) return;
    session->authenticated = true;
    session->inactive = false;
    if (moved) session->response_uri = response_uri;
  }
  phone_session_update_db_info(*session);
}

void phone_msg_session_mark_inactive(phone_msg_session* session) {
  if (!session) return;
  {
    const object_lock lock(*session);
    session->inactive = true;
  }
  phone_session_delete_db_info(session->id);
}

// Taken by value: a caller that moves its reference in has an unlinked session freed here.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void phone_msg_session_invalidate(ref<phone_msg_session> session) {
  if (!session) return;
  phone_session_delete_db_info(session->id);
  unindex_mac(*session);
  sessions.unlink(*session);
}

void prune_inactive(time_t now) {
  for (auto& session : sessions.all()) {
    bool authenticated = false;
    bool idle_too_long = false;
    {
      const object_lock lock(*session);
      const time_t idle = now - session->last_activity;
      authenticated = session->authenticated;
      idle_too_long = authenticated ? session->inactive && idle > 59 : idle > 119;
    }
    if (!idle_too_long) continue;
    if (authenticated) {
      KVEX_LOG("Pruning session for device at '%s' due to inactivity.\n", session->contact.c_str());
    } else {
      KVEX_LOG("Pruning unauthenticated session for device at '%s' due to inactivity.\n",
               session->contact.c_str());
    }
    phone_msg_session_invalidate(std::move(session));
  }
}

void phone_msg_set_global_auth_flags(unsigned flags) { global_auth_flags = flags; }

void phone_message_set_cert(std::string pem) {
  const std::scoped_lock lock(trust_lock);
  trust_certificate = std::move(pem);
}

bool phone_msg_sessions_create() {
  sessions.create(session_buckets);
  return static_cast<bool>(sessions.get());
}

void phone_msg_sessions_release() {
  {
    const std::scoped_lock lock(mac_index_lock);
    mac_index.clear();
  }
  sessions.release();
}

}  // namespace zorbel
