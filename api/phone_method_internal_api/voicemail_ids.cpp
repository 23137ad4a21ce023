// Voicemail ids, folder names as phones see them, and the request steps that every voicemail
// method shares.
#include <algorithm>

#include "api/phone_method_internal_api/voicemail.h"
#include "users/phone_translation.h"
#include "users/phone_users/application.h"
#include "users/phone_users/user.h"
#include "users/phone_users/userlist.h"

namespace zorbel {

std::optional<size_t> vm_folder_index(std::string_view folder) {
  const auto found = std::find_if(vm_folders.begin(), vm_folders.end(),
                                  [&](const char* name) { return iequals(name, folder); });
  if (found == vm_folders.end()) return std::nullopt;
  return static_cast<size_t>(found - vm_folders.begin());
}

std::string vm_recordings_as_cust5(std::string_view folder) {
  return std::string(folder == vm_recordings ? "Cust5" : folder);
}

std::string vm_message_id(size_t folder, std::string_view message) {
  return cut(std::string(vm_folder_prefixes[folder]) + "-" + std::string(message), vm_max_id);
}

std::optional<vm_received_id> vm_parse_id(std::string_view id) {
  std::string whole = cut(id, vm_max_id);
  const halves parts = split_once(whole, '-');
  if (!parts.tail) return std::nullopt;
  return vm_received_id{
      .whole = whole, .prefix = std::string(parts.head), .message = std::string(*parts.tail)};
}

vm_mailbox::vm_mailbox(std::string whole) : text(std::move(whole)) {
  const halves parts = split_once(text, '@');
  box = parts.head;
  if (parts.tail) context = std::string(*parts.tail);
}

vm_display_names::vm_display_names(phone_user& user) {
  const ref<phone_application> application =
      phone_user_get_application_settings(user, application_voicemail);
  if (!application) return;
  // A pass rewrites the settings in place; the table itself never changes.
  const object_lock lock(*application);
  if (const auto* settings = application->settings_as<phone_application_voicemail>()) {
    table_ = settings->translation;
  }
}

std::string vm_display_names::forward(std::string_view folder) const {
  if (table_) {
    for (const auto& [from, to] : table_->entries) {
      if (iequals(from, folder)) return to;
    }
  }
  return std::string(folder);
}

std::string vm_display_names::backward(std::string_view shown) const {
  if (table_) {
    for (const auto& [from, to] : table_->entries) {
      if (iequals(to, shown)) return from;
    }
  }
  return std::string(shown);
}

std::optional<std::string> vm_text_parameter(const json& parameters, const char* name) {
  return parameters[name].as_string();
}

std::optional<vm_mailbox> vm_account_mailbox(const vm_request& request, std::string_view account) {
  if (phone_user_has_line(request.user, account)) {
    if (std::optional<std::string> mailbox = phone_mailbox_by_line(account)) {
      return vm_mailbox(std::move(*mailbox));
    }
  }
  request.fail(request_not_permitted, "must have line with mailbox");
  return std::nullopt;
}

ref<vm_phone_user_tracker> vm_user_tracker(const vm_request& request) {
  ref<vm_phone_user_tracker> tracker = vm_phone_user_tracker_find_or_create(request.user.name);
  if (!tracker) request.fail(request_parse_error, "failed to build user tracker");
  return tracker;
}

ref<vm_message_tracker> vm_lookup(const vm_request& request, vm_phone_user_tracker& user,
                                  const vm_received_id& id, std::string_view prefix_folder,
                                  const vm_mailbox& mailbox) {
  ref<vm_message_tracker> found = vm_message_tracker_find(user, id.whole, prefix_folder, mailbox);
  if (!found) request.fail(request_parse_error, "failed to find message");
  return found;
}

}  // namespace zorbel
