// What the queue methods know of the host's call queues: a snapshot read with QueueStatus, and the
// phone's queue applications with the matching rules between the two. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "users/phone_users/application.h"

namespace zorbel {

struct phone_user;

struct queue_member_status {
  std::string name;
  std::string location;
  bool paused = false;     // "Paused:" is exactly 1.
  bool is_static = false;  // "Membership:" is exactly static.
  int status = 0;          // The host's device state.
};

struct queue_entry_status {
  std::string caller_id_num;
  std::string caller_id_name;
  int64_t position = 0;
  int64_t wait = 0;  // Seconds.
};

struct queue_status {
  std::string name;
  int completed = 0;
  int abandoned = 0;
  std::vector<queue_member_status> members;  // In the order listed.
  std::vector<queue_entry_status> entries;
};

using queue_status_list = std::vector<queue_status>;

// Every queue that QueueStatus lists; empty when the action gave no output. Absent when the
// snapshot cannot be made.
std::optional<queue_status_list> queues_get_status();

// The settings of the phone's queue applications, copied in the order of its list. A name that
// finds no application is logged and skipped.
std::vector<phone_application_queue> phone_queue_applications(phone_user& user);

// A status queue belongs to an application when their queue names are equal, ignoring case.
bool queue_matches(const queue_status& queue, const phone_application_queue& application);
// The first member of `queue` at the application's location, ignoring case; null when none.
const queue_member_status* queue_find_member(const queue_status& queue,
                                             const phone_application_queue& application);
// The phone's member in the first matching queue of `queues` that has one; null when none.
const queue_member_status* queues_find_member(const queue_status_list& queues,
                                              const phone_application_queue& application);

// True when the application is the one `name` asks for: its queue, ignoring case, or "all".
bool queue_selected(const phone_application_queue& application, std::string_view name);

}  // namespace zorbel
