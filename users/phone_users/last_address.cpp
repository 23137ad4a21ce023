// Each phone's last known address: the MAC, response URI and session it last used, the record of
// it in "ZorbelPhoneUsers", and the rules by which another phone or session takes it over. Phones
// are found by their last MAC and URI through indexes, so that no token costs a walk of every
// phone.
#include <mutex>
#include <set>
#include <unordered_map>

#include "halvoran/db.h"
#include "module/phone_message/session.h"
#include "module/phone_utils.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"
#include "users/phone_users/push.h"
#include "users/phone_users/token.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr char users_family[] = "ZorbelPhoneUsers";
constexpr size_t max_record = 1023;

// Phones by last MAC (ignoring case) and by last URI (exactly), as each phone last told them.
// Names rather than references, so that the index keeps no removed phone alive; a lookup checks
// every name it finds against the phone, so an entry of a phone that has gone matches nothing.
// Taken under a phone's lock, and takes nothing itself.
class last_address_index {
 public:
  void note(const phone_user& user) {
    const std::scoped_lock lock(lock_);
    auto& [mac, uri] = indexed_[user.name];
    remove(by_mac_, mac, user.name);
    remove(by_uri_, uri, user.name);
    mac = to_lower(user.last_mac);
    uri = user.last_uri;
    if (!mac.empty()) by_mac_[mac].insert(user.name);
    if (!uri.empty()) by_uri_[uri].insert(user.name);
  }

  std::vector<std::string> with_mac(std::string_view mac) const {
    return names(by_mac_, to_lower(mac));
  }
  std::vector<std::string> with_uri(std::string_view uri) const {
    return names(by_uri_, std::string(uri));
  }

  void clear() {
    const std::scoped_lock lock(lock_);
    by_mac_.clear();
    by_uri_.clear();
    indexed_.clear();
  }

 private:
  using names_by = std::unordered_map<std::string, std::set<std::string>>;

  static void remove(names_by& map, const std::string& key, const std::string& name) {
    const auto found = map.find(key);
    if (found == map.end()) return;
    found->second.erase(name);
    if (found->second.empty()) map.erase(found);
  }

  std::vector<std::string> names(const names_by& map, const std::string& key) const {
    const std::scoped_lock lock(lock_);
    const auto found = map.find(key);
    if (found == map.end()) return {};
    return {found->second.begin(), found->second.end()};
  }

  mutable std::mutex lock_;
  names_by by_mac_;
  names_by by_uri_;
  name_map<std::pair<std::string, std::string>> indexed_;  // What each phone is indexed under.
};

last_address_index& addresses() {
  static last_address_index index;
  return index;
}

// The linked phones among `names` for which `holds` is true under the phone's lock.
template <class Test>
std::vector<ref<phone_user>> holders(const std::vector<std::string>& names, Test holds) {
  std::vector<ref<phone_user>> found;
  for (const std::string& name : names) {
    ref<phone_user> user = phone_users_container().find(name);
    if (!user) continue;
    const object_lock lock(*user);
    if (holds(*user)) found.push_back(std::move(user));
  }
  return found;
}

void mark_inactive(const std::string& session_id) {
  if (session_id.empty()) return;
  if (const ref<phone_msg_session> session = phone_msg_session_find(session_id)) {
    phone_msg_session_mark_inactive(session.get());
  }
}

// The phone loses its address to another phone or session: its session ends, its record goes.
void forget_address(phone_user& user) {
  {
    const object_lock lock(user);
    user.last_mac.clear();
    user.last_uri.clear();
    mark_inactive(user.last_session_id);
    user.last_session_id.clear();
    addresses().note(user);
  }
  hlv_db_del(users_family, user.name.c_str());
}

void orphan_others_with_mac(phone_user& user, std::string_view mac) {
  const auto others = holders(addresses().with_mac(mac), [&](const phone_user& other) {
    return &other != &user && iequals(other.last_mac, mac);
  });
  for (const ref<phone_user>& other : others) {
    KVEX_LOG("Phone user '%s' configuration orphaned by mac '%s'\n", other->name.c_str(),
             std::string(mac).c_str());
    forget_address(*other);
  }
}

std::string record_of(const phone_user& user) {
  return cut(format("last_mac=%s;last_uri=%s;last_session_id=%s", user.last_mac.c_str(),
                    user.last_uri.c_str(), user.last_session_id.c_str()),
             max_record);
}

void put_record(const std::string& name, const std::string& record) {
  hlv_db_put(users_family, name.c_str(), record.c_str());
}

// What recording an address changes under the phone's lock; the record is written after it.
std::optional<std::string> record_address(phone_user& user, std::string_view uri,
                                          std::string_view session_id, std::string_view given_mac) {
  const object_lock lock(user);
  bool changed = false;
  if (!user.last_uri.empty()) {
    if (!given_mac.empty() && !user.last_mac.empty() && given_mac != user.last_mac) {
      KVEX_LOG("Phone user '%s' reconfigure due to mac mismatch - was '%s' now '%s'\n",
               user.name.c_str(), user.last_mac.c_str(), std::string(given_mac).c_str());
      // The phone that had this address is told before the address is given away.
      phone_user_send_reconfigure(user.last_session_id, user.last_uri);
      user.last_uri.clear();
      changed = true;
    } else if (phone_user_uri_compare(user.last_uri, uri) != 0) {
      user.last_uri.clear();
      changed = true;
    }
  }
  const std::string mac(given_mac.empty() ? std::string_view(user.last_mac) : given_mac);
  if (user.last_uri.empty() || mac != user.last_mac) {
    KVEX_LOG("Phone user '%s' now connected from '%s' mac '%s'\n", user.name.c_str(),
             std::string(uri).c_str(), mac.c_str());
    user.last_uri = uri;
    user.last_mac = mac;
    changed = true;
  }
  if (!session_id.empty()) {
    if (session_id != user.last_session_id) {
      drop_voicemail_tracker(user.name);
      mark_inactive(user.last_session_id);
      user.last_session_id = session_id;
      changed = true;
    }
    if (const ref<phone_msg_session> session = phone_msg_session_find(session_id)) {
      phone_msg_session_mark_authenticated(session.get(), std::string(uri));
    }
  }
  addresses().note(user);
  if (!changed) return std::nullopt;
  return record_of(user);
}

}  // namespace

void phone_user_index_last_address(const phone_user& user) { addresses().note(user); }

void phone_user_last_addresses_forget() { addresses().clear(); }

void phone_user_set_last_info(phone_user& user, std::string_view uri, std::string_view session_id,
                              std::string_view mac) {
  if (!mac.empty()) orphan_others_with_mac(user, mac);
  if (const std::optional<std::string> record = record_address(user, uri, session_id, mac)) {
    put_record(user.name, *record);
  }
}

void phone_user_remove_stale_holders(std::string_view uri, std::string_view session_id) {
  if (uri.empty()) return;
  const auto stale = holders(addresses().with_uri(uri), [&](const phone_user& user) {
    return user.last_uri == uri && user.last_session_id != session_id;
  });
  for (const ref<phone_user>& user : stale) {
    {
      const object_lock lock(*user);
      KVEX_LOG("Removing stale user '%s' from '%s'\n", user->name.c_str(), user->last_uri.c_str());
    }
    forget_address(*user);
  }
}

int phone_user_uri_compare(std::string_view a, std::string_view b) {
  std::string first(a);
  std::string second(b);
  const char* first_host = nullptr;
  const char* first_transport = nullptr;
  const char* second_host = nullptr;
  const char* second_transport = nullptr;
  phone_utils_parse_uri(first.data(), &first_host, &first_transport);
  phone_utils_parse_uri(second.data(), &second_host, &second_transport);
  const auto transport = [](const char* text) { return *text ? text : "udp"; };
  if (const int hosts = strcasecmp(first_host, second_host); hosts != 0) return hosts;
  return strcasecmp(transport(first_transport), transport(second_transport));
}

ref<phone_user> phone_user_for_last_token_mac(std::string_view mac) {
  if (mac.empty()) return nullptr;
  auto found = holders(addresses().with_mac(mac),
                       [&](const phone_user& user) { return iequals(user.last_mac, mac); });
  if (found.empty()) return nullptr;
  return std::move(found.front());
}

extern "C" void phone_user_token_set_last_info(phone_user* user, const char* uri,
                                               const char* session_id, const char* mac) {
  if (!user) return;
  guarded(
      [&] { phone_user_set_last_info(*user, or_empty(uri), or_empty(session_id), or_empty(mac)); });
}

}  // namespace zorbel
