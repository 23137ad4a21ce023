// The voicemail listings: one page of a folder, with the ids that the other voicemail methods take,
// and the message counts of the folders that a phone shows.
#include "api/phone_method_internal_api/methods.h"
#include "api/phone_method_internal_api/voicemail.h"

namespace zorbel {
namespace {

constexpr int64_t default_items_per_page = 50;
constexpr size_t max_caller_id = 255;

// The folders of getFolderList, by snapshot index, in the order that phones show them.
constexpr size_t shown_folders[] = {0, 2, 3, 4, 9};

struct caller_id {
  std::string name;
  std::string number;
};

// `"Name" <number>`, a bare number, or a quoted name alone.
caller_id split_caller_id(std::string_view text) {
  caller_id result;
  std::string_view number_part = text;
  if (const size_t open = text.find('"'); open != std::string_view::npos) {
    const std::string_view rest = text.substr(open + 1);
    const size_t close = rest.find('"');
    result.name = rest.substr(0, close);
    number_part = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
  }
  if (!number_part.empty()) {
    if (const size_t angle = number_part.find('<'); angle != std::string_view::npos) {
      number_part.remove_prefix(angle + 1);
    }
    result.number = number_part.substr(0, number_part.rfind('>'));
  }
  return result;
}

// "No" for a message not yet heard.
const char* read_flag(std::string_view folder) {
  return iequals(folder, "INBOX") || iequals(folder, "Urgent") ? "No" : "Yes";
}

json entry_of(const hlv_vm_msg_snapshot& message, const std::string& id) {
  const std::string full = cut(or_empty(message.callerid), max_caller_id);
  const caller_id parts = split_caller_id(full);
  const std::string date(or_empty(message.origdate));
  return json::object({{"id", id},
                       {"caller_id", full},
                       {"caller_id_number", parts.number},
                       {"caller_id_name", parts.name},
                       {"date", date},
                       {"date_UTC", date},
                       {"duration", std::string(or_empty(message.duration))},
                       {"read", read_flag(or_empty(message.folder_name))}});
}

// A count that paging can divide by: anything but a positive integer counts as the default.
int64_t items_per_page_of(const json& parameters) {
  const std::optional<int64_t> given = parameters["items_per_page"].as_integer();
  return given && *given >= 1 ? *given : default_items_per_page;
}

int64_t page_number_of(const json& parameters) {
  const std::optional<std::string> given = vm_text_parameter(parameters, "page_number");
  if (!given) return 1;
  return leading_number(*given).value_or(0);
}

}  // namespace

int handle_request_json_vm_getlist(phone_user& user, const json& parameters, std::string& response,
                                   const std::string& method) {
  const vm_request request{user, response, method};
  const vm_display_names names(user);
  const std::optional<std::string> account = vm_text_parameter(parameters, "account_id");
  if (!account) return request.fail(request_parameters_not_found, "account_id");
  const std::optional<vm_mailbox> mailbox = vm_account_mailbox(request, *account);
  if (!mailbox) return -1;
  const ref<vm_phone_user_tracker> tracker = vm_user_tracker(request);
  if (!tracker) return -1;
  if (vm_message_tracker_list_reset(*tracker) != 0) {
    return request.fail(request_parse_error, "failed to purge message list");
  }
  const std::optional<std::string> shown = vm_text_parameter(parameters, "folder");
  if (!shown) return request.fail(request_parameters_not_found, "folder");
  const std::string folder = names.backward(*shown);
  const bool descending = iequals(vm_text_parameter(parameters, "sort_order").value_or(""), "DESC");
  const bool by_date = iequals(vm_text_parameter(parameters, "sort_field").value_or(""), "date");
  const int64_t items_per_page = items_per_page_of(parameters);
  const int64_t page_number = page_number_of(parameters);

  // Only one of the twelve names reaches the store; any other text is a folder it does not have.
  const std::string listed = vm_recordings_as_cust5(folder);
  const std::optional<size_t> index = vm_folder_index(listed);
  const vm_snapshot_handle snapshot(
      index ? hlv_vm_mailbox_snapshot_create(mailbox->box.c_str(), mailbox->context_or_null(),
                                             vm_folders[*index], descending ? 1 : 0,
                                             by_date ? HLV_VM_SORT_BY_TIME : HLV_VM_SORT_BY_ID, 1)
            : nullptr);
  if (!snapshot) {
    return request.fail(request_invalid_mailbox_folder,
                        format("could not create snapshot of %s@%s %s", mailbox->box.c_str(),
                               mailbox->context.value_or("").c_str(), listed.c_str()));
  }

  const auto total_items = static_cast<int64_t>(snapshot->total_msg_num);
  // Written so that no count of items per page can overflow it.
  const int64_t total_pages = total_items == 0 ? 0 : (total_items - 1) / items_per_page + 1;
  json messages = json::array();
  int64_t on_page = 0;
  int64_t page = 1;
  for (size_t list = 0; list < snapshot->folder_count; ++list) {
    const hlv_vm_folder_snapshot& folder_list = snapshot->folders[list];
    for (size_t each = 0; each < folder_list.count; ++each) {
      if (on_page < items_per_page) {
        ++on_page;
      } else {
        on_page = 1;
        ++page;
      }
      if (page != page_number) continue;
      const hlv_vm_msg_snapshot& message = folder_list.messages[each];
      const std::string_view message_folder = or_empty(message.folder_name);
      const std::optional<size_t> message_index = vm_folder_index(message_folder);
      if (!message_index) continue;  // The store lists the twelve folders only.
      const std::string id = vm_message_id(*message_index, or_empty(message.msg_id));
      if (vm_message_tracker_add(*tracker, id, vm_folders[*message_index]) != 0) {
        KVEX_LOG("Failed to track a voicemail message '%s' id sent to '%s'\n",
                 or_empty(message.msg_id).data(), user.name.c_str());
      }
      messages.append(entry_of(message, id));
    }
  }
  const json result =
      json::object({{"messages", json::object({{"folder", names.forward(folder)},
                                               {"page_number", decimal(page_number)},
                                               {"total_pages", decimal(total_pages)},
                                               {"items_per_page", decimal(items_per_page)},
                                               {"total_items", decimal(total_items)},
                                               {"message", messages}})}});
  create_result_response_json(response, method, result);
  return 0;
}

int handle_request_json_vm_getfolderlist(phone_user& user, const json& parameters,
                                         std::string& response, const std::string& method) {
  const vm_request request{user, response, method};
  const vm_display_names names(user);
  const std::optional<std::string> account = vm_text_parameter(parameters, "account_id");
  if (!account) return request.fail(request_parameters_not_found, "account_id");
  const std::optional<vm_mailbox> mailbox = vm_account_mailbox(request, *account);
  if (!mailbox) return -1;
  const vm_snapshot_handle snapshot(hlv_vm_mailbox_snapshot_create(
      mailbox->box.c_str(), mailbox->context_or_null(), nullptr, 0, HLV_VM_SORT_BY_TIME, 1));
  if (!snapshot) {
    return request.fail(request_invalid_mailbox_folder,
                        format("could not create snapshot of %s@%s", mailbox->box.c_str(),
                               mailbox->context.value_or("").c_str()));
  }
  json folders = json::array();
  for (const size_t index : shown_folders) {
    if (index >= snapshot->folder_count) break;
    std::string name(or_empty(hlv_vm_index_to_foldername(index)));
    if (name == "Cust5") name = vm_recordings;
    folders.append(
        json::object({{"name", names.forward(name)},
                      {"count", decimal(static_cast<int64_t>(snapshot->folders[index].count))}}));
  }
  create_result_response_json(response, method,
                              json::object({{"folders", json::object({{"folder", folders}})}}));
  return 0;
}

}  // namespace zorbel
