// What the voicemail methods share: the twelve folders and the prefixes of the ids that phones are
// given, the folder names that a phone sees through its translation table, the trackers that
// remember in which folder each id handed to a phone was, and the steps with which every method
// checks its account and resolves an id. Any thread; methods run on the transaction pool, several
// at once, also for one phone.
//
// An id is the prefix of the message's folder, a minus sign and the store's id of the message.
// INBOX, Old and Urgent share the prefix INBOX, so that marking a message read or unread keeps its
// id. Trackers are a cache: an id without one is looked up again in a snapshot of the mailbox.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "api/phone_method_internal_api/method_steps.h"
#include "api/phone_request_halvoran/responses.h"
#include "halvoran/voicemail.h"
#include "module/common.h"
#include "support/container.h"
#include "support/handle.h"
#include "support/json.h"

namespace zorbel {

struct phone_translation_table;
struct phone_user;

// Folders by the index that the store's snapshots use.
inline constexpr size_t vm_folder_count = 12;
inline constexpr std::array<const char*, vm_folder_count> vm_folders = {
    "INBOX", "Old",   "Work",  "Family", "Friends", "Cust1",
    "Cust2", "Cust3", "Cust4", "Cust5",  "Deleted", "Urgent"};
inline constexpr std::array<const char*, vm_folder_count> vm_folder_prefixes = {
    "INBOX", "INBOX", "Work",  "Family", "Friends", "Cust1",
    "Cust2", "Cust3", "Cust4", "Cust5",  "Deleted", "INBOX"};
// Phones show Cust5 under this name.
inline constexpr char vm_recordings[] = "Recordings";
inline constexpr size_t vm_max_id = 127;

// A snapshot of a mailbox, owned.
using vm_snapshot_handle = handle<hlv_vm_mailbox_snapshot, hlv_vm_mailbox_snapshot_destroy>;

// The index of one of the twelve names, ignoring case; none for any other text. Only a name that
// has an index is ever handed to the store.
std::optional<size_t> vm_folder_index(std::string_view folder);

// "Cust5" for exactly "Recordings", else `folder`.
std::string vm_recordings_as_cust5(std::string_view folder);

// The id of a message of `folder`, which must be one of the twelve: "PREFIX-ID", at most 127
// characters.
std::string vm_message_id(size_t folder, std::string_view message);

// A received id: its first 127 characters, split at the first '-'. None without a '-'. The message
// part may be empty; it then matches no message.
struct vm_received_id {
  std::string whole;
  std::string prefix;
  std::string message;
};
std::optional<vm_received_id> vm_parse_id(std::string_view id);

// A mailbox text "box@context", and its halves. Without an at sign the context is absent, which
// the store reads as "default".
struct vm_mailbox {
  std::string text;
  std::string box;
  std::optional<std::string> context;

  explicit vm_mailbox(std::string whole);
  const char* context_or_null() const { return context ? context->c_str() : nullptr; }
};

// The folder names of one phone: its first voicemail application's translation table, read once.
// Both directions compare ignoring case and leave a name without entry as it is.
class vm_display_names {
 public:
  explicit vm_display_names(phone_user& user);
  std::string forward(std::string_view folder) const;  // Folder to display name.
  std::string backward(std::string_view shown) const;  // Display name to folder.

 private:
  ref<phone_translation_table> table_;
};

// Trackers.

struct vm_message_tracker {
  std::string id;      // As handed to the phone; never changes.
  std::string folder;  // Where the message was when the id was handed out or looked up.
};

struct vm_phone_user_tracker {
  std::string name;  // The phone user's name, compared byte for byte; never changes.
  // Replaced as a whole by a reset, under this tracker's lock.
  support::container<vm_message_tracker, &vm_message_tracker::id, support::key_case::exact>
      messages;
};

// The module-wide set of trackers, made and released with the built-in methods. Before it is made
// and after it is released nobody gets a tracker. 0.
int vm_phone_user_trackers_create();
void vm_phone_user_trackers_release();

// That phone's tracker, made on first use. None when the set does not exist.
ref<vm_phone_user_tracker> vm_phone_user_tracker_find_or_create(std::string_view user_name);
// Forgets that phone's tracker, if it has one.
void vm_phone_user_tracker_remove(std::string_view user_name);

// Forgets every id handed to the phone. 0, or -1.
int vm_message_tracker_list_reset(vm_phone_user_tracker& user);
// Remembers `id` in `folder`. 0, or -1.
int vm_message_tracker_add(vm_phone_user_tracker& user, std::string_view id,
                           std::string_view folder);
// Forgets one id, so that its next use looks in the mailbox again.
void vm_message_tracker_forget(vm_phone_user_tracker& user, vm_message_tracker& message);

// The tracker of `id`, rebuilt from a snapshot of `prefix_folder` of the mailbox when there is
// none. None when the message is not found, or when the prefix of the folder it is in is not
// `prefix_folder`, byte for byte. Holds no lock across the store's call.
ref<vm_message_tracker> vm_message_tracker_find(vm_phone_user_tracker& user, std::string_view id,
                                                std::string_view prefix_folder,
                                                const vm_mailbox& mailbox);
// A new tracker, linked nowhere, for the first message of the snapshot of `folder` whose id is
// the message part of `id`. None when there is none, or `folder` is not one of the twelve.
ref<vm_message_tracker> vm_message_tracker_from_snapshot(std::string_view id,
                                                         std::string_view folder,
                                                         const vm_mailbox& mailbox);

// Request steps. Each writes its error into the response of `request`, which it replaces, and
// then gives none; a method then returns -1.

struct vm_request {
  phone_user& user;
  std::string& response;
  const std::string& method;

  // Answers the error. -1, the result of a method that failed.
  int fail(int32_t code, std::string_view detail) const {
    return answer_error(response, method, code, detail);
  }
};

// A parameter that is a JSON string; none when it is absent or of another type.
std::optional<std::string> vm_text_parameter(const json& parameters, const char* name);

// The mailbox of `account`, a line of the phone; otherwise 27168 "must have line with mailbox".
std::optional<vm_mailbox> vm_account_mailbox(const vm_request& request, std::string_view account);
// The phone's tracker; otherwise 10002 "failed to build user tracker".
ref<vm_phone_user_tracker> vm_user_tracker(const vm_request& request);
// The tracker of a received id, its prefix taken as `prefix_folder`; otherwise 10002 "failed to
// find message".
ref<vm_message_tracker> vm_lookup(const vm_request& request, vm_phone_user_tracker& user,
                                  const vm_received_id& id, std::string_view prefix_folder,
                                  const vm_mailbox& mailbox);

}  // namespace zorbel
