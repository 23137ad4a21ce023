// The voicemail changes that a phone asks for by the ids that getList gave it: marking messages
// read or unread, moving, removing and forwarding them. Each id is resolved to the folder that its
// message is in now; the store is then asked once a folder.
#include <array>
#include <vector>

#include "api/phone_method_internal_api/methods.h"
#include "api/phone_method_internal_api/voicemail.h"
#include "halvoran/voicemail.h"
#include "users/phone_users/userlist.h"

namespace zorbel {
namespace {

// The messages of one folder that a request names, in the order it names them.
struct folder_group {
  size_t folder = 0;               // Its index among the twelve.
  std::vector<std::string> parts;  // The store's ids.
  std::vector<ref<vm_message_tracker>> trackers;

  std::vector<const char*> ids() const {
    std::vector<const char*> result;
    for (const std::string& part : parts) result.push_back(part.c_str());
    return result;
  }
};

// The elements of message_ids; none when it is not an array or is empty.
std::optional<std::vector<json>> id_list(const json& value) {
  std::vector<json> elements = value.elements();
  if (elements.empty()) return std::nullopt;
  return elements;
}

// Puts each id of message_ids that is a text into the group of its message's folder, its prefix
// read with "Recordings" as Cust5: the groups that have messages, in the order of the folders.
// None after answering the error: "total_msgs" for no ids, `decode_detail` for the first id that
// does not decode, or the lookup's for the first that is not found.
std::optional<std::vector<folder_group>> group_ids(const vm_request& request,
                                                   vm_phone_user_tracker& tracker, const json& ids,
                                                   const vm_mailbox& mailbox, bool log_decode,
                                                   const char* decode_detail) {
  const std::optional<std::vector<json>> list = id_list(ids);
  if (!list) {
    request.fail(request_parameters_not_found, "total_msgs");
    return std::nullopt;
  }
  std::array<folder_group, vm_folder_count> by_folder;
  for (const json& element : *list) {
    const std::optional<std::string> text = element.as_string();
    if (!text) continue;
    const std::optional<vm_received_id> id = vm_parse_id(*text);
    if (!id) {
      if (log_decode) KVEX_LOG("ERROR decoding message id %s\n", text->c_str());
      request.fail(request_parameters_not_found, decode_detail);
      return std::nullopt;
    }
    const ref<vm_message_tracker> found =
        vm_lookup(request, tracker, *id, vm_recordings_as_cust5(id->prefix), mailbox);
    if (!found) return std::nullopt;
    // The lookup returns only trackers of the twelve folders.
    folder_group& group = by_folder[*vm_folder_index(found->folder)];
    group.parts.push_back(id->message);
    group.trackers.push_back(found);
  }
  std::vector<folder_group> groups;
  for (size_t index = 0; index < vm_folder_count; ++index) {
    if (by_folder[index].parts.empty()) continue;
    by_folder[index].folder = index;
    groups.push_back(std::move(by_folder[index]));
  }
  return groups;
}

// A changed message's id may no longer be where its tracker says: its next use looks again.
void forget(vm_phone_user_tracker& tracker, const folder_group& group) {
  for (const ref<vm_message_tracker>& message : group.trackers) {
    vm_message_tracker_forget(tracker, *message);
  }
}

// Moves messages between INBOX, Old and Urgent; `target` is Old or INBOX.
int mark_read_unread_helper_json(phone_user& user, const json& parameters, std::string& response,
                                 const std::string& method, const char* target) {
  const vm_request request{user, response, method};
  const vm_display_names names(user);
  const std::optional<std::string> account = vm_text_parameter(parameters, "account_id");
  if (!account) return request.fail(request_parameters_not_found, "account_id");
  const json ids = parameters["message_ids"];
  if (!ids) return request.fail(request_parameters_not_found, "message_ids");
  const std::optional<vm_mailbox> mailbox = vm_account_mailbox(request, *account);
  if (!mailbox) return -1;
  const ref<vm_phone_user_tracker> tracker = vm_user_tracker(request);
  if (!tracker) return -1;
  const std::optional<std::vector<json>> list = id_list(ids);
  if (!list) return request.fail(request_parameters_not_found, "total_msgs");

  for (const json& element : *list) {
    const std::optional<std::string> text = element.as_string();
    if (!text) continue;
    const std::optional<vm_received_id> id = vm_parse_id(*text);
    if (!id) return request.fail(request_parameters_not_found, "message id");
    const std::string prefix_folder = vm_recordings_as_cust5(names.backward(id->prefix));
    const ref<vm_message_tracker> found =
        vm_lookup(request, *tracker, *id, prefix_folder, *mailbox);
    if (!found) return -1;
    if (iequals(found->folder, target)) continue;
    if (!iequals(found->folder, "INBOX") && !iequals(found->folder, "Old") &&
        !iequals(found->folder, "Urgent")) {
      KVEX_LOG("Attempted to mark read/unread on %s folder\n", prefix_folder.c_str());
      continue;
    }
    const char* const part = id->message.c_str();
    if (hlv_vm_msg_move(mailbox->box.c_str(), mailbox->context_or_null(), 1, found->folder.c_str(),
                        &part, target) < 0) {
      KVEX_LOG("Could not move msgs from %s to %s\n", prefix_folder.c_str(), target);
      return request.fail(request_parameters_not_found, "could not move message");
    }
    vm_message_tracker_forget(*tracker, *found);
    vm_message_tracker_add(*tracker, id->whole, target);
  }
  create_success_response_json(response, method);
  return 0;
}

}  // namespace

int handle_request_json_vm_markread(phone_user& user, const json& parameters, std::string& response,
                                    const std::string& method) {
  return mark_read_unread_helper_json(user, parameters, response, method, "Old");
}

int handle_request_json_vm_markunread(phone_user& user, const json& parameters,
                                      std::string& response, const std::string& method) {
  return mark_read_unread_helper_json(user, parameters, response, method, "INBOX");
}

int handle_request_json_vm_move(phone_user& user, const json& parameters, std::string& response,
                                const std::string& method) {
  const vm_request request{user, response, method};
  const vm_display_names names(user);
  const std::optional<std::string> account = vm_text_parameter(parameters, "account_id");
  if (!account) return request.fail(request_parameters_not_found, "account_id");
  const ref<vm_phone_user_tracker> tracker = vm_user_tracker(request);
  if (!tracker) return -1;
  const std::optional<std::string> folder_from = vm_text_parameter(parameters, "folder_from");
  if (!folder_from) return request.fail(request_parameters_not_found, "folder_from");
  const std::optional<std::string> folder_to = vm_text_parameter(parameters, "folder_to");
  if (!folder_to) return request.fail(request_parameters_not_found, "folder_to");
  const json ids = parameters["message_ids"];
  if (!ids) return request.fail(request_parameters_not_found, "message_ids");
  const std::string to = names.backward(*folder_to);
  const std::string from = names.backward(*folder_from);
  const std::optional<vm_mailbox> mailbox = vm_account_mailbox(request, *account);
  if (!mailbox) return -1;
  const std::optional<std::vector<folder_group>> groups =
      group_ids(request, *tracker, ids, *mailbox, true, "id decode");
  if (!groups) return -1;

  // Only the twelve folders exist, and only their names become part of a path in the store.
  const std::optional<size_t> destination = vm_folder_index(vm_recordings_as_cust5(to));
  if (!destination) {
    KVEX_LOG("Could not move msgs from %s to %s\n", from.c_str(), to.c_str());
    return request.fail(request_parameters_not_found, "could not move message");
  }
  json moved = json::array();
  for (const folder_group& group : *groups) {
    const std::vector<const char*> parts = group.ids();
    if (hlv_vm_msg_move(mailbox->box.c_str(), mailbox->context_or_null(), parts.size(),
                        vm_folders[group.folder], parts.data(), vm_folders[*destination]) < 0) {
      KVEX_LOG("Could not move msgs from %s to %s\n", from.c_str(), to.c_str());
      return request.fail(request_parameters_not_found, "could not move message");
    }
    forget(*tracker, group);
    for (const std::string& part : group.parts) {
      moved.append(json::object({{"id", vm_message_id(*destination, part)},
                                 {"old_id", vm_message_id(group.folder, part)}}));
    }
  }
  create_result_response_json(response, method,
                              json::object({{"messages", json::object({{"message", moved}})}}));
  return 0;
}

int handle_request_json_vm_remove(phone_user& user, const json& parameters, std::string& response,
                                  const std::string& method) {
  const vm_request request{user, response, method};
  const vm_display_names names(user);
  const std::optional<std::string> account = vm_text_parameter(parameters, "account_id");
  if (!account) return request.fail(request_parameters_not_found, "account_id");
  const ref<vm_phone_user_tracker> tracker = vm_user_tracker(request);
  if (!tracker) return -1;
  const std::optional<std::string> shown = vm_text_parameter(parameters, "folder");
  if (!shown) return request.fail(request_parameters_not_found, "folder");
  const json ids = parameters["message_ids"];
  if (!ids) return request.fail(request_parameters_not_found, "message_ids");
  const std::string folder = vm_recordings_as_cust5(names.backward(*shown));
  const std::optional<vm_mailbox> mailbox = vm_account_mailbox(request, *account);
  if (!mailbox) return -1;
  const std::optional<std::vector<folder_group>> groups =
      group_ids(request, *tracker, ids, *mailbox, false, "message id");
  if (!groups) return -1;

  for (const folder_group& group : *groups) {
    const std::vector<const char*> parts = group.ids();
    if (hlv_vm_msg_remove(mailbox->box.c_str(), mailbox->context_or_null(), parts.size(),
                          vm_folders[group.folder], parts.data()) != 0) {
      KVEX_LOG("Could not remove msgs from %s\n", folder.c_str());
      return request.fail(request_parameters_not_found, "could not remove message");
    }
    forget(*tracker, group);
  }
  create_success_response_json(response, method);
  return 0;
}

int handle_request_json_vm_forward(phone_user& user, const json& parameters, std::string& response,
                                   const std::string& method) {
  const vm_request request{user, response, method};
  const std::optional<std::string> account_from = vm_text_parameter(parameters, "account_from");
  if (!account_from) return request.fail(request_parameters_not_found, "account_from");
  const ref<vm_phone_user_tracker> tracker = vm_user_tracker(request);
  if (!tracker) return -1;
  const std::optional<std::string> account_to = vm_text_parameter(parameters, "account_to");
  if (!account_to) return request.fail(request_parameters_not_found, "account_to");
  if (!vm_text_parameter(parameters, "folder")) {
    return request.fail(request_parameters_not_found, "folder");
  }
  const json ids = parameters["message_ids"];
  if (!ids) return request.fail(request_parameters_not_found, "message_ids");
  const std::optional<vm_mailbox> from = vm_account_mailbox(request, *account_from);
  if (!from) return -1;
  // Any line of the configuration may receive, not only one of this phone's.
  std::optional<std::string> to_text = phone_mailbox_by_line(*account_to);
  if (!to_text) return request.fail(request_not_permitted, "to_mailbox");
  const vm_mailbox to(std::move(*to_text));
  const std::optional<std::vector<folder_group>> groups =
      group_ids(request, *tracker, ids, *from, false, "message id");
  if (!groups) return -1;

  for (const folder_group& group : *groups) {
    const std::vector<const char*> parts = group.ids();
    if (hlv_vm_msg_forward(from->box.c_str(), from->context_or_null(), vm_folders[group.folder],
                           to.box.c_str(), to.context_or_null(), "INBOX", parts.size(),
                           parts.data(), 0) < 0) {
      KVEX_LOG("Could not forward msgs from %s@%s to %s@%s\n", from->box.c_str(),
               from->context.value_or("").c_str(), to.box.c_str(), to.context.value_or("").c_str());
      return request.fail(request_parameters_not_found, "could not forward message");
    }
  }
  create_success_response_json(response, method);
  return 0;
}

}  // namespace zorbel
