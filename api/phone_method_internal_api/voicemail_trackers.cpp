// The trackers of the ids handed to phones: one set of ids a phone, and the lookup that rebuilds a
// forgotten id from a snapshot of the mailbox.
#include "api/phone_method_internal_api/voicemail.h"
#include "api/phone_method_internal_api/voicemail_user_remove.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

constexpr unsigned tracker_buckets = 37;

// Ids and user names are compared byte for byte, unlike the module's other names: an id is the
// store's, and two phones whose names differ in case are two phones.
container<vm_phone_user_tracker, &vm_phone_user_tracker::name, key_case::exact> trackers;

}  // namespace

int vm_phone_user_trackers_create() {
  trackers.create(tracker_buckets);
  return 0;
}

void vm_phone_user_trackers_release() { trackers.release(); }

ref<vm_phone_user_tracker> vm_phone_user_tracker_find_or_create(std::string_view user_name) {
  if (ref<vm_phone_user_tracker> found = trackers.find(user_name)) return found;
  return guarded_or(ref<vm_phone_user_tracker>(), [&] {
    const ref<vm_phone_user_tracker> made = make_object<vm_phone_user_tracker>();
    made->name = user_name;
    made->messages.create(tracker_buckets);
    // Two first requests of one phone at once share the tracker that was linked first.
    return trackers.link_unique(*made);
  });
}

void vm_phone_user_tracker_remove(std::string_view user_name) {
  if (const ref<vm_phone_user_tracker> found = trackers.find(user_name)) trackers.unlink(*found);
}

void phone_method_internal_vm_user_remove(std::string_view user_name) {
  vm_phone_user_tracker_remove(std::string(user_name));
}

int vm_message_tracker_list_reset(vm_phone_user_tracker& user) {
  if (user.messages.count() == 0) return 0;
  const object_lock lock(user);
  user.messages.create(tracker_buckets);
  return 0;
}

int vm_message_tracker_add(vm_phone_user_tracker& user, std::string_view id,
                           std::string_view folder) {
  return guarded_or(-1, [&] {
    const ref<vm_message_tracker> made = make_object<vm_message_tracker>();
    made->id = id;
    made->folder = folder;
    const object_lock lock(user);
    return user.messages.link(*made) ? 0 : -1;
  });
}

void vm_message_tracker_forget(vm_phone_user_tracker& user, vm_message_tracker& message) {
  const object_lock lock(user);
  user.messages.unlink(message);
}

ref<vm_message_tracker> vm_message_tracker_find(vm_phone_user_tracker& user, std::string_view id,
                                                std::string_view prefix_folder,
                                                const vm_mailbox& mailbox) {
  ref<vm_message_tracker> found;
  {
    const object_lock lock(user);
    found = user.messages.find(id);
  }
  if (!found) {
    found = vm_message_tracker_from_snapshot(id, prefix_folder, mailbox);
    if (!found) return nullptr;
    // Outside the tracker's lock: the container locks itself, and a reset meanwhile only means
    // that the rebuilt id is forgotten with the others.
    user.messages.link(*found);
  }
  const std::optional<size_t> folder = vm_folder_index(found->folder);
  if (!folder || prefix_folder != vm_folder_prefixes[*folder]) return nullptr;
  return found;
}

ref<vm_message_tracker> vm_message_tracker_from_snapshot(std::string_view id,
                                                         std::string_view folder,
                                                         const vm_mailbox& mailbox) {
  const halves parts = split_once(id, '-');
  if (!parts.tail || parts.tail->empty()) return nullptr;
  // Only one of the twelve names ever reaches the store, in its own spelling.
  const std::optional<size_t> index = vm_folder_index(folder);
  if (!index) return nullptr;
  const vm_snapshot_handle snapshot(
      hlv_vm_mailbox_snapshot_create(mailbox.box.c_str(), mailbox.context_or_null(),
                                     vm_folders[*index], 1, HLV_VM_SORT_BY_TIME, 1));
  if (!snapshot) return nullptr;
  for (size_t list = 0; list < snapshot->folder_count; ++list) {
    const hlv_vm_folder_snapshot& messages = snapshot->folders[list];
    for (size_t each = 0; each < messages.count; ++each) {
      const hlv_vm_msg_snapshot& message = messages.messages[each];
      if (or_empty(message.msg_id) != *parts.tail) continue;
      const ref<vm_message_tracker> made = make_object<vm_message_tracker>();
      made->id = id;
      made->folder = or_empty(message.folder_name);
      return made;
    }
  }
  return nullptr;
}

}  // namespace zorbel
