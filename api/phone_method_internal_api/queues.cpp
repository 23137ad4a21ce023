// The call queue methods that show a phone its queues: the list with its agent state in each, and
// the day's figures of one queue. Transaction pool threads.
#include <algorithm>
#include <string>

#include "api/phone_method_internal_api/method_steps.h"
#include "api/phone_method_internal_api/methods.h"
#include "api/phone_method_internal_api/queue_status.h"
#include "api/phone_request_halvoran/responses.h"
#include "halvoran/pbx.h"
#include "halvoran/utils.h"
#include "support/channel.h"

namespace zorbel {
namespace {

// Device states of a member that is on a call: in use, busy, ringing while in use, on hold.
bool on_call(const queue_member_status& member) {
  constexpr int states[] = {2, 3, 7, 8};
  return std::ranges::find(states, member.status) != std::end(states);
}

int64_t count_not_paused(const queue_status& queue) {
  return std::ranges::count_if(queue.members,
                               [](const queue_member_status& member) { return !member.paused; });
}

// How the phone stands in the queue of one application, and as much of the queue's figures as
// the application lets it see.
json list_item(const phone_application_queue& application, const queue_status_list& queues) {
  json item = json::object({{"name", application.queue}, {"account_id", application.queue}});
  for (const queue_status& queue : queues) {
    if (!queue_matches(queue, application) || !application.member) continue;
    const queue_member_status* const member = queue_find_member(queue, application);
    if (!member) continue;
    if (member->paused) item.set("paused_time", "1");
    item.set("loggedin_status", member->is_static ? "permanent" : "logged_in");
    const auto members = static_cast<int64_t>(queue.members.size());
    if (application.permission == 1) {
      item.set("total_members", json::integer(members));
    } else if (application.permission == 2) {
      item.set("total_members", decimal(members));
      item.set("members_logged_in", decimal(count_not_paused(queue)));
      item.set("callers_waiting", decimal(static_cast<int64_t>(queue.entries.size())));
    }
    return item;
  }
  item.set("loggedin_status", application.member ? "logged_out" : "manager");
  return item;
}

// Seconds that the member has been on the call that a queue gave it: the age of the channel that
// the queue connected to the member's interface and that is no longer waiting. 0 when none.
int64_t call_duration(const queue_member_status& member) {
  const timeval now = hlv_tvnow();
  for (const ref<hlv_channel>& channel : channels_named("")) {
    const object_lock lock(*channel);
    const std::string_view interface =
        or_empty(pbx_builtin_getvar_helper(channel.get(), "MEMBERINTERFACE"));
    const std::string_view position =
        or_empty(pbx_builtin_getvar_helper(channel.get(), "QUEUEPOSITION"));
    if (!iequals(interface, member.location) || !position.empty()) continue;
    const timeval created = hlv_channel_creationtime(channel.get());
    const int64_t microseconds =
        (now.tv_sec - created.tv_sec) * int64_t{1000000} + (now.tv_usec - created.tv_usec);
    return microseconds / 1000000;
  }
  return 0;
}

json member_item(const queue_member_status& member) {
  json item = json::object({{"loggedin_status", member.is_static ? "permanent" : "logged_in"},
                            {"fullname", member.name}});
  if (on_call(member)) {
    if (const int64_t seconds = call_duration(member); seconds >= 1) {
      item.set("call_duration", decimal(seconds));
    }
  }
  return item;
}

json entry_item(const queue_entry_status& entry) {
  return json::object({{"talking_to_number", entry.caller_id_num},
                       {"talking_to_name", entry.caller_id_name},
                       {"position", decimal(entry.position)},
                       {"waiting_duration", decimal(entry.wait)}});
}

// The day's figures of the queue, and with permission to see details, its members and callers.
json todays_status(const std::string& name, const queue_status& queue, bool details) {
  json members = json::array();
  json entries = json::array();
  int64_t busy = 0;
  for (const queue_member_status& member : queue.members) {
    if (on_call(member)) ++busy;
    if (details) members.append(member_item(member));
  }
  if (details) {
    for (const queue_entry_status& entry : queue.entries) entries.append(entry_item(entry));
  }
  const json overview = json::object({
      {"total_members", decimal(static_cast<int64_t>(queue.members.size()))},
      {"logged_in_count", decimal(count_not_paused(queue))},
      {"members_on_call", decimal(busy)},
      {"callers_waiting", decimal(static_cast<int64_t>(queue.entries.size()))},
      {"total_calls", decimal(int64_t{queue.completed} + queue.abandoned)},
      {"completed_calls_today", decimal(queue.completed)},
      {"abandoned_calls", decimal(queue.abandoned)},
      {"redirected_calls", "0"},
      {"longest_queue_length", "0"},
      {"avg_entry_position", "0"},
  });
  json status = json::object({{"account_id", name},
                              {"name", name},
                              {"overview", overview},
                              {"my_status", json::object({{"login_status", ""}})}});
  if (details) {
    status.set("detailed_view",
               json::object({{"queue_members", json::object({{"queue_member", members}})},
                             {"waiting_callers", json::object({{"waiting_caller", entries}})}}));
  }
  return json::object({{"callQueue", status}});
}

}  // namespace

int handle_request_json_queue_getlist(phone_user& user, const json& parameters,
                                      std::string& response, const std::string& method) {
  if (!required_texts(parameters, {"account_id"}, response, method)) return -1;
  const auto queues = queues_get_status();
  if (!queues) return answer_error(response, method, request_parse_error, "queues_get_status");
  const std::vector<phone_application_queue> applications = phone_queue_applications(user);
  json result;
  if (!built([&] {
        json list = json::array();
        for (const phone_application_queue& application : applications) {
          list.append(list_item(application, *queues));
        }
        result = json::object({{"callQueues", json::object({{"callQueue", list}})}});
      })) {
    return answer_error(response, method, request_parse_error, "alloc_error");
  }
  create_result_response_json(response, method, result);
  return 0;
}

int handle_request_json_queue_gettodaysstatus(phone_user& user, const json& parameters,
                                              std::string& response, const std::string& method) {
  const auto given =
      required_texts(parameters, {"account_id", "call_queue_account_id"}, response, method);
  if (!given) return -1;
  const std::string& name = (*given)[1];
  const auto queues = queues_get_status();
  if (!queues) return answer_error(response, method, request_parse_error, "alloc_failure");
  const auto applications = phone_queue_applications(user);
  const auto application = std::ranges::find_if(
      applications, [&](const phone_application_queue& each) { return iequals(each.queue, name); });
  if (application == applications.end()) return -1;
  const auto queue = std::ranges::find_if(
      *queues, [&](const queue_status& each) { return iequals(each.name, name); });
  // Nothing is written: the request handler answers that the body is empty.
  if (queue == queues->end()) return -1;
  json result;
  if (!built([&] { result = todays_status(name, *queue, application->permission == 2); })) {
    return answer_error(response, method, request_parse_error, "alloc_failure");
  }
  create_result_response_json(response, method, result);
  return 0;
}

}  // namespace zorbel
