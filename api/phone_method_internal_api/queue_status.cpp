// The snapshot of the host's queues that QueueStatus gives, read block by block, and the phone's
// queue applications with the rules that match the two.
#include "api/phone_method_internal_api/queue_status.h"

#include <algorithm>

#include "api/phone_method_internal_api/bridge.h"
#include "support/guarded.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

int64_t number_of(std::string_view block, std::string_view header) {
  return leading_number(hmihook_get_header(block, header)).value_or(0);
}

queue_status params_of(std::string_view block) {
  return {.name = hmihook_get_header(block, "Queue:"),
          .completed = static_cast<int>(number_of(block, "Completed:")),
          .abandoned = static_cast<int>(number_of(block, "Abandoned:"))};
}

queue_member_status member_of(std::string_view block) {
  return {.name = hmihook_get_header(block, "Name:"),
          .location = hmihook_get_header(block, "Location:"),
          .paused = hmihook_get_header(block, "Paused:") == "1",
          .is_static = hmihook_get_header(block, "Membership:") == "static",
          .status = static_cast<int>(number_of(block, "Status:"))};
}

queue_entry_status entry_of(std::string_view block) {
  return {.caller_id_num = hmihook_get_header(block, "CallerIDNum:"),
          .caller_id_name = hmihook_get_header(block, "CallerIDName:"),
          .position = number_of(block, "Position:"),
          .wait = number_of(block, "Wait:")};
}

queue_status_list read_status() {
  queue_status_list queues;
  const auto reply = hmihook_action("Action: QueueStatus\n");
  if (!reply) return queues;
  // Members and entries follow the parameters of their queue.
  for (const std::string& block : reply->blocks) {
    const std::string event = hmihook_get_header(block, "Event:");
    if (event == "QueueParams") {
      queues.push_back(params_of(block));
    } else if (event == "QueueMember") {
      if (queues.empty()) {
        KVEX_LOG("Got a QueueMember without first getting a QueueParam?\n");
        continue;
      }
      queues.back().members.push_back(member_of(block));
    } else if (event == "QueueEntry") {
      if (queues.empty()) {
        KVEX_LOG("Got a QueueEntry without first getting a QueueParam?\n");
        continue;
      }
      queues.back().entries.push_back(entry_of(block));
    }
  }
  return queues;
}

}  // namespace

std::optional<queue_status_list> queues_get_status() {
  std::optional<queue_status_list> read;
  // Without the memory for it there is no snapshot, and the host's message says so.
  guarded([&] { read = read_status(); });
  return read;
}

std::vector<phone_application_queue> phone_queue_applications(phone_user& user) {
  std::vector<std::string> names;
  {
    const object_lock lock(user);
    names = user.applications;
  }
  std::vector<phone_application_queue> found;
  for (const std::string& name : names) {
    const ref<phone_application> application = phone_application_find(name);
    if (!application) {
      KVEX_LOG("Failed to find application '%s'\n", name.c_str());
      continue;
    }
    const object_lock lock(*application);
    if (application->type != application_queue) continue;
    if (const auto* settings = application->settings_as<phone_application_queue>()) {
      found.push_back(*settings);
    }
  }
  return found;
}

bool queue_matches(const queue_status& queue, const phone_application_queue& application) {
  return iequals(queue.name, application.queue);
}

const queue_member_status* queue_find_member(const queue_status& queue,
                                             const phone_application_queue& application) {
  const auto found = std::ranges::find_if(queue.members, [&](const queue_member_status& member) {
    return iequals(member.location, application.location);
  });
  return found == queue.members.end() ? nullptr : &*found;
}

const queue_member_status* queues_find_member(const queue_status_list& queues,
                                              const phone_application_queue& application) {
  for (const queue_status& queue : queues) {
    if (!queue_matches(queue, application)) continue;
    if (const queue_member_status* member = queue_find_member(queue, application)) return member;
  }
  return nullptr;
}

bool queue_selected(const phone_application_queue& application, std::string_view name) {
  return iequals(name, "all") || iequals(application.queue, name);
}

}  // namespace zorbel
