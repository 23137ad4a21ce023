// The indexes from a line, and from a mailbox, to the phones that have it, so that no lookup walks
// every phone. An index is a whole snapshot, replaced at once; a lookup checks what it finds
// against the objects, so that a snapshot a little behind never yields a wrong phone.
#include "users/phone_users/user_index.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "module/res_zorbel_phone.h"
#include "users/phone_users/line.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// Phones by name, in container order. Names rather than references, so that an index never keeps
// a removed phone alive.
struct user_index {
  name_map<std::vector<std::string>> phones_of_line;
  std::unordered_map<std::string, std::vector<std::string>> phones_of_mailbox;  // Exact keys.
  // By the name and by the extension of the primary line, under one key space.
  name_map<std::vector<std::string>> phones_of_primary;
  name_map<std::vector<std::string>> phones_of_mac;
};

// Guards the four below; held only to copy or exchange them.
std::mutex index_lock;
std::shared_ptr<const user_index> published;
uint64_t published_generation = 0;
uint64_t started_generation = 0;
bool stale = true;

void add_phone(std::vector<std::string>& phones, const std::string& name) {
  if (phones.empty() || phones.back() != name) phones.push_back(name);
}

struct primary_line_view {
  std::string mailbox;
  std::string exten;
};

primary_line_view primary_line_of(const std::string& line_name) {
  const auto line = ref<phone_line>::adopt(phone_line_find(line_name.c_str()));
  if (!line) return {};
  const object_lock lock(*line);
  return {line->mailbox, line->exten};
}

std::shared_ptr<const user_index> build() {
  auto index = std::make_shared<user_index>();
  for (const ref<phone_user>& user : phone_users_container().all()) {
    std::vector<std::string> lines;
    std::string primary;
    std::string mac;
    {
      const object_lock lock(*user);
      for (const phone_line_slot& slot : user->lines) {
        if (!slot.name.empty()) lines.push_back(slot.name);
      }
      primary = user->lines[0].name;
      mac = user->mac;
    }
    for (const std::string& line : lines) add_phone(index->phones_of_line[line], user->name);
    if (!mac.empty()) add_phone(index->phones_of_mac[mac], user->name);
    if (primary.empty()) continue;
    add_phone(index->phones_of_primary[primary], user->name);
    // The line's lock is taken after the phone's has gone: the order is phone, then line.
    const primary_line_view line = primary_line_of(primary);
    if (!line.mailbox.empty()) add_phone(index->phones_of_mailbox[line.mailbox], user->name);
    if (!line.exten.empty()) add_phone(index->phones_of_primary[line.exten], user->name);
  }
  return index;
}

// The index in force, rebuilt first when a phone has changed since it was built.
std::shared_ptr<const user_index> current() {
  {
    const std::scoped_lock lock(index_lock);
    if (!stale && published) return published;
  }
  phone_users_index_rebuild();
  const std::scoped_lock lock(index_lock);
  return published;
}

template <class Map>
const std::vector<std::string>* phones_in(const Map& map, const std::string& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

bool primary_line_is(phone_user& user, std::string_view name_or_exten) {
  const ref<phone_line> line = phone_user_get_primary_line(user);
  if (!line) return false;
  const object_lock lock(*line);
  return iequals(line->name, name_or_exten) || iequals(line->exten, name_or_exten);
}

bool has_mac(phone_user& user, std::string_view mac) {
  const object_lock lock(user);
  return iequals(user.mac, mac);
}

bool has_line_in_any_slot(phone_user& user, std::string_view line_name) {
  const object_lock lock(user);
  for (const phone_line_slot& slot : user.lines) {
    if (!slot.name.empty() && iequals(slot.name, line_name)) return true;
  }
  return false;
}

// The first phone that the index lists under `key` of which `confirms` still holds; none for an
// empty key.
ref<phone_user> first_confirmed(const name_map<std::vector<std::string>> user_index::*phones,
                                std::string_view key,
                                bool (*confirms)(phone_user& user, std::string_view key)) {
  if (key.empty()) return nullptr;
  const auto index = current();
  const auto* names = phones_in((*index).*phones, std::string(key));
  if (!names) return nullptr;
  for (const std::string& name : *names) {
    if (auto user = phone_users_container().find(name); user && confirms(*user, key)) return user;
  }
  return nullptr;
}

}  // namespace

void phone_users_index_mark_stale() {
  const std::scoped_lock lock(index_lock);
  stale = true;
}

void phone_users_index_rebuild() {
  uint64_t generation = 0;
  {
    const std::scoped_lock lock(index_lock);
    generation = ++started_generation;
    stale = false;
  }
  std::shared_ptr<const user_index> index = build();
  // Of two rebuilds that overlap, the one that started later wins.
  const std::scoped_lock lock(index_lock);
  if (generation > published_generation) {
    published = std::move(index);
    published_generation = generation;
  }
}

ref<phone_user> phone_user_of_line(std::string_view line_name) {
  return first_confirmed(&user_index::phones_of_line, line_name, has_line_in_any_slot);
}

ref<phone_user> phone_user_of_primary_line(std::string_view name_or_exten) {
  return first_confirmed(&user_index::phones_of_primary, name_or_exten, primary_line_is);
}

ref<phone_user> phone_user_of_mac(std::string_view mac) {
  return first_confirmed(&user_index::phones_of_mac, mac, has_mac);
}

std::vector<ref<phone_user>> phone_users_for_mailbox(std::string_view mailbox) {
  std::vector<ref<phone_user>> result;
  if (mailbox.empty()) return result;
  const auto index = current();
  const auto* phones = phones_in(index->phones_of_mailbox, std::string(mailbox));
  if (!phones) return result;
  for (const std::string& name : *phones) {
    auto user = phone_users_container().find(name);
    if (!user) continue;
    const ref<phone_line> line = phone_user_get_primary_line(*user);
    if (!line) continue;
    const object_lock lock(*line);
    if (line->mailbox == mailbox) result.push_back(std::move(user));
  }
  return result;
}

}  // namespace zorbel
