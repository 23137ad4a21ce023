// The user list that a phone picks its identity from, the default contacts document that every
// phone subscribes its BLF keys from, and the mailbox of a line.
#include "users/phone_users/userlist.h"

#include <mutex>

#include "module/res_zorbel_phone.h"
#include "support/json.h"
#include "users/phone_users/document/document.h"
#include "users/phone_users/line.h"
#include "users/phone_users/pass.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr size_t max_contact_text = 255;

// Guarded by users_cfg_lock(), so that no pass changes the phones while it is built. Empty until
// first used after a load or reload.
std::string default_contacts;

// What the list and the contacts read of a phone, copied under its lock.
struct user_view {
  std::string name;
  std::string full_name;
  std::string group_pin;
  std::string primary;  // The name in slot 0.
  bool assigned = false;
};

user_view view_of(phone_user& user) {
  const object_lock lock(user);
  return {.name = user.name,
          .full_name = user.full_name,
          .group_pin = user.group_pin,
          .primary = user.lines[0].name,
          .assigned = !user.last_session_id.empty()};
}

ref<phone_line> line_named(const std::string& name) {
  if (name.empty()) return nullptr;
  return ref<phone_line>::adopt(phone_line_find(name.c_str()));
}

// The number that reaches the phone: its primary line's extension, or whatever names that line.
std::string extension_of(const user_view& user) {
  if (const ref<phone_line> line = line_named(user.primary)) {
    const object_lock lock(*line);
    return non_empty_or(line->exten, line->name);
  }
  return non_empty_or(user.primary, user.name);
}

std::string contact_of(const user_view& user, const phone_line& line) {
  const std::string first_name =
      !line.first_name.empty() ? line.first_name
                               : cut(non_empty_or(user.full_name, user.name), max_contact_text);
  std::string out = "<contact first_name=\"" + xml_value(first_name) + "\" last_name=\"" +
                    xml_value(non_empty_or(line.last_name, " ")) +
                    "\" contact_type=\"sip\" account_id=\"" + xml_value(line.name) + "\" ";
  if (!line.location.empty()) out += "location=\"" + xml_value(line.location) + "\" ";
  return out + "subscribe_to=\"auto_hint_" + xml_value(line.name) + "\">\n<numbers>\n" +
         "<number dial=\"" + xml_value(non_empty_or(line.exten, line.name)) +
         "\" label=\"Extension\" primary=\"1\" />\n</numbers>\n</contact>\n";
}

std::string build_default_contacts() {
  std::string out = "<contacts group_name=\"Internal Extensions\" editable=\"0\" >\n";
  for (const ref<phone_user>& user : phone_users_container().all()) {
    const user_view view = view_of(*user);
    const ref<phone_line> line = line_named(view.primary);
    if (!line) continue;
    const object_lock lock(*line);
    out += contact_of(view, *line);
  }
  return out + "</contacts>\n";
}

}  // namespace

int phone_user_list_build_json(std::string& out, bool filter, std::string_view group_pin) {
  try {
    json users = json::array();
    int listed = 0;
    for (const ref<phone_user>& user : phone_users_container().all()) {
      const user_view view = view_of(*user);
      // Unlike a token's, the group pin of the list compares with case.
      if (filter && (view.group_pin.empty() || view.group_pin != group_pin)) continue;
      users.append(json::object({{"extension", extension_of(view)},
                                 {"name", non_empty_or(view.full_name, view.name)},
                                 {"assigned", view.assigned ? "1" : "0"}}));
      ++listed;
    }
    out += json::object({{"users", users}}).dump();
    return listed;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

void phone_user_get_default_contacts_xml(std::string& out) {
  const std::scoped_lock lock(users_cfg_lock());
  if (default_contacts.empty()) default_contacts = build_default_contacts();
  out += default_contacts;
}

void phone_user_default_contacts_reset() {
  const std::scoped_lock lock(users_cfg_lock());
  default_contacts.clear();
}

std::optional<std::string> phone_mailbox_by_line(std::string_view line_name) {
  const ref<phone_line> line = line_named(std::string(line_name));
  if (!line) return std::nullopt;
  const object_lock lock(*line);
  if (line->mailbox.empty()) return std::nullopt;
  return line->mailbox;
}

}  // namespace zorbel
