// The twelve folders, the mailboxes that voicemail.conf and users.conf give, and the service that
// reads them and runs the recording actions. The files are read without their hooks: the module
// files service already loads them under the voicemail's name, and a second load would run the
// modules' hooks twice.
#include <algorithm>
#include <array>
#include <memory>
#include <shared_mutex>

#include "halvoran/config.h"
#include "host/common.h"
#include "host/config/loader.h"
#include "host/service.h"
#include "host/voicemail/store.h"
#include "support/config.h"

namespace halvoran::voicemail {
namespace {

// A folder's index is its position here: folder_name and folder_index translate by it and a place
// carries it, so moving an entry changes what an index means.
constexpr std::array<const char*, folder_count> folders = {
    "INBOX", "Old",   "Work",  "Family", "Friends", "Cust1",
    "Cust2", "Cust3", "Cust4", "Cust5",  "Deleted", "Urgent",
};

// Sections of voicemail.conf that hold settings, not mailboxes.
constexpr const char* settings_sections[] = {"general", "zonemessages"};

// By context, then by box; each as its file wrote it.
using mailbox_table = name_map<std::pair<std::string, name_map<std::string>>>;

// Guards the pointer, not the table behind it: a published table is never changed, only replaced,
// so lookups need the lock just to copy the pointer.
std::shared_mutex table_lock;
// Starts as an empty table, not null, because find_mailbox dereferences it unchecked.
std::shared_ptr<const mailbox_table> table = std::make_shared<mailbox_table>();

// Adds one box, creating its context on first use. A context or box that is already there keeps
// the spelling stored first, so a duplicate changes nothing; an unusable name costs only that box.
void add(mailbox_table& into, std::string_view context, std::string_view box) {
  if (!path_safe(context) || !path_safe(box)) {
    HLV_LOG(HLV_LOG_WARNING, "Voicemail ignores the mailbox '%.*s@%.*s': not a usable name\n",
            static_cast<int>(box.size()), box.data(), static_cast<int>(context.size()),
            context.data());
    return;
  }
  auto& boxes =
      into.try_emplace(std::string(context), std::string(context), name_map<std::string>())
          .first->second.second;
  boxes.try_emplace(std::string(box), std::string(box));
}

// users.conf gives a mailbox to each user that has voicemail, in voicemail.conf's userscontext.
void add_users(mailbox_table& into, const support::config& users, const support::config& boxes) {
  const std::string_view context = trim(boxes.value("general", "userscontext"));
  // The general setting decides only for users without a `hasvoicemail` of their own; a user's own
  // "no" wins over a general "yes".
  const bool all = hlv_true(users.value("general", "hasvoicemail")) != 0;
  for (const section& each : users.sections()) {
    if (iequals(each.name(), "general")) continue;
    const char* const own = each.find("hasvoicemail");
    // The trimmed view need not end in a NUL, so it is copied into a string for hlv_true.
    if (own ? hlv_true(std::string(trim(own)).c_str()) != 0 : all) {
      add(into, context.empty() ? "default" : context, each.name());
    }
  }
}

// The section's name is the context and each variable's name a box; the values are not read here.
void add_boxes(mailbox_table& into, const support::config& boxes) {
  for (const section& each : boxes.sections()) {
    if (std::ranges::any_of(settings_sections,
                            [&](const char* name) { return iequals(name, each.name()); })) {
      continue;
    }
    for (const hlv_variable& box : each.variables()) add(into, each.name(), trim(box.name));
  }
}

}  // namespace

// Refusing a leading dot rules out "." and ".." along with every other dotted name; refusing a
// slash keeps the name to one path component. "1234" passes, "a/b" does not.
bool path_safe(std::string_view name) {
  return !name.empty() && name.front() != '.' &&
         std::ranges::none_of(name, [](char each) { return each == '/' || each == '\0'; });
}

// An index out of range gives an empty text rather than null.
const char* folder_name(size_t index) { return index < folders.size() ? folders[index] : ""; }

// The inverse of folder_name: "INBOX" gives 0 and "Urgent" 11, while an unknown name gives no
// index.
std::optional<size_t> folder_index(std::string_view name) {
  const auto found =
      std::ranges::find_if(folders, [&](const char* each) { return iequals(each, name); });
  if (found == folders.end()) return std::nullopt;
  return static_cast<size_t>(found - folders.begin());
}

// Only a null context means "default"; an empty one is looked up as it stands. The result carries
// the spelling of the table, not the caller's.
std::optional<mailbox> find_mailbox(std::string_view box, const char* context) {
  std::shared_ptr<const mailbox_table> now;
  {
    // The copied pointer keeps this table alive through the search, even if a load or a clear
    // replaces it meanwhile.
    const std::shared_lock guard(table_lock);
    now = table;
  }
  const auto in_context = now->find(context ? std::string_view(context) : "default");
  if (in_context == now->end()) return std::nullopt;
  const auto found = in_context->second.second.find(box);
  if (found == in_context->second.second.end()) return std::nullopt;
  return mailbox{found->second, in_context->second.first};
}

std::optional<place> find_place(std::string_view box, const char* context,
                                std::string_view folder) {
  std::optional<mailbox> owner = find_mailbox(box, context);
  const std::optional<size_t> index = folder_index(folder);
  if (!owner || !index) return std::nullopt;
  return place{std::move(*owner), *index};
}

// Builds the new table without the lock, so lookups go on against the old one while the files are
// read. If either file is invalid, the table in use stays.
void mailboxes_load() {
  const support::config boxes = read_config("voicemail.conf");
  const support::config users = read_config("users.conf");
  if (boxes.invalid() || users.invalid()) return;
  auto loaded = std::make_shared<mailbox_table>();
  // voicemail.conf goes first, so its spelling stands when users.conf names the same box.
  add_boxes(*loaded, boxes);
  add_users(*loaded, users, boxes);
  const std::scoped_lock guard(table_lock);
  table = std::move(loaded);
}

void mailboxes_clear() {
  const std::scoped_lock guard(table_lock);
  table = std::make_shared<mailbox_table>();
}

namespace {

// The mailboxes are in place before the recordings start. Only the recordings decide the result:
// invalid files do not stop the service from starting.
bool start(const host_settings&) {
  mailboxes_load();
  return recordings_start();
}

// The reverse of start: the mailboxes go only after recordings_stop has returned.
void stop() {
  recordings_stop();
  mailboxes_clear();
}

const service_registration registered{{"voicemail", order_voicemail, start, stop, mailboxes_load}};

}  // namespace
}  // namespace halvoran::voicemail
