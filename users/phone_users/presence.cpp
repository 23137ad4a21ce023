// A phone's presence choices, and the custom presence of its primary line that a choice sets.
#include "users/phone_users/presence.h"

#include <algorithm>

#include "halvoran/pbx.h"
#include "halvoran/presence.h"
#include "support/container.h"
#include "users/phone_users/application.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr unsigned option_buckets = 57;
constexpr size_t max_presence_text = 511;

// Options are keyed by their id, which is also their hash.
int option_hash(const void* subject, ho2_search search) {
  if (search == HO2_SEARCH_KEY) return *static_cast<const int*>(subject);
  return static_cast<const phone_presence_option*>(subject)->id;
}

int option_compare(const void* object, const void* subject, ho2_search search) {
  return static_cast<const phone_presence_option*>(object)->id == option_hash(subject, search);
}

ref<phone_presence_option> find_option(phone_user& user, int id) {
  if (!user.presence_options) return nullptr;
  return ref<phone_presence_option>::adopt(static_cast<phone_presence_option*>(
      ho2_find(user.presence_options.get(), &id, HO2_SEARCH_KEY)));
}

// A linked option never changes: an update links a new one in its place.
void link_option(phone_user& user, phone_presence_option option) {
  const auto made = make_object<phone_presence_option>(std::move(option));
  if (ho2_link(user.presence_options.get(), made.get()) != 0) throw std::bad_alloc();
}

std::vector<ref<phone_presence_option>> linked_options(phone_user& user) {
  return objects_of<phone_presence_option>(user.presence_options.get());
}

std::string provider_of(phone_user& user) { return "CustomPresence:" + user.lines[0].name; }

}  // namespace

ref<ho2_container> phone_presence_options_create() {
  return ref<ho2_container>::adopt(
      allocated(ho2_container_alloc_hash(option_buckets, option_hash, option_compare)));
}

const char* phone_presence_owner_text(int owner) {
  return owner == owner_system ? "system" : "user";
}

int phone_presence_option_add(phone_user& user, int state, int owner,
                              std::optional<std::string> sub_presence) {
  const object_lock lock(user);
  if (!user.presence_options) return -1;
  const int count = ho2_container_count(user.presence_options.get());
  int id = 1;
  while (id <= count && find_option(user, id)) ++id;
  link_option(user, {state, owner, std::move(sub_presence), id});
  return id;
}

int phone_presence_option_update(phone_user& user, int id, int state, int owner,
                                 std::optional<std::string> sub_presence) {
  const object_lock lock(user);
  const ref<phone_presence_option> old = find_option(user, id);
  if (!old || old->owner != owner) return -1;
  link_option(user, {state, owner, std::move(sub_presence), id});
  ho2_unlink(user.presence_options.get(), old.get());
  return 0;
}

int phone_presence_option_remove(phone_user& user, int id) {
  const object_lock lock(user);
  const ref<phone_presence_option> old = find_option(user, id);
  if (!old) return -1;
  ho2_unlink(user.presence_options.get(), old.get());
  return 0;
}

void phone_presence_option_remove_all(phone_user& user) {
  const object_lock lock(user);
  for (const auto& option : linked_options(user)) {
    ho2_unlink(user.presence_options.get(), option.get());
  }
}

std::vector<phone_presence_option> phone_presence_options(phone_user& user) {
  std::vector<phone_presence_option> copies;
  {
    const object_lock lock(user);
    for (const auto& option : linked_options(user)) copies.push_back(*option);
  }
  std::ranges::sort(copies, {}, &phone_presence_option::id);
  return copies;
}

void phone_presence_options_add_status_app(phone_user& user,
                                           const phone_application_status& status) {
  phone_presence_option_add(user, status.status, owner_system, std::nullopt);
  for (const std::string& substatus : status.substatus) {
    phone_presence_option_add(user, status.status, owner_system, substatus);
  }
}

// The first status application replaces the system's options; each further one adds its own.
// Until one is found the walk is repeated at every call.
void phone_presence_user_application_sync(phone_user& user) {
  const object_lock lock(user);
  if (user.status_app_seen) return;
  for (const std::string& name : user.applications) {
    const ref<phone_application> application = phone_application_find(name);
    if (!application) {
      KVEX_LOG("Failed to find application '%s'\n", name.c_str());
      continue;
    }
    const object_lock application_lock(*application);
    if (application->type != application_status || application->delme) continue;
    const auto* status = application->settings_as<phone_application_status>();
    if (!status) continue;
    if (!user.status_app_seen) {
      user.status_app_seen = true;
      phone_presence_option_remove_all(user);
    }
    if (status->status >= 0 && status->status < 32) {
      const uint32_t bit = uint32_t(1) << status->status;
      if (status->send486 == 2) user.send486_mask |= bit;
      if (status->send486 == 1) user.send486_mask &= ~bit;
    }
    phone_presence_options_add_status_app(user, *status);
  }
}

int phone_presence_update(phone_user& user, int id, const char* message) {
  const object_lock lock(user);
  const ref<phone_presence_option> option = find_option(user, id);
  if (!option) return -1;
  const std::string function =
      cut(format("PRESENCE_STATE(%s)", provider_of(user).c_str()), max_presence_text);
  const std::string value =
      cut(format("%s,%s,%s", hlv_presence_state2str(static_cast<hlv_presence>(option->state)),
                 option->sub_presence.value_or("").c_str(), message ? message : ""),
          max_presence_text);
  pbx_builtin_setvar_helper(nullptr, function.c_str(), value.c_str());
  return 0;
}

// Texts compare with case; an absent text is an empty one.
current_presence phone_presence_get_current(phone_user& user) {
  const object_lock lock(user);
  char* subtype_text = nullptr;
  char* message_text = nullptr;
  const hlv_presence state =
      hlv_presence_state(provider_of(user).c_str(), &subtype_text, &message_text);
  const c_text subtype(subtype_text);
  const c_text message(message_text);
  current_presence current{.message = message ? message.get() : ""};
  const std::string_view wanted = subtype ? subtype.get() : "";
  for (const phone_presence_option& option : phone_presence_options(user)) {
    if (option.state == state && option.sub_presence.value_or("") == wanted) {
      current.option = option;
      break;
    }
  }
  return current;
}

}  // namespace zorbel
