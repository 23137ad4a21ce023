// The manager actions on queues, which phones' agents use through the module, and the service that
// reads queues.conf and registers them.
#include <algorithm>

#include "halvoran/channel.h"
#include "halvoran/utils.h"
#include "host/common.h"
#include "host/manager/host_actions.h"
#include "host/queues/queues.h"
#include "host/service.h"
#include "support/manager.h"
#include "support/object.h"

namespace halvoran {
namespace {

using support::manager_block;
using support::manager_call;

// Device states as QueueMember reports them.
constexpr int device_not_in_use = 1;
constexpr int device_in_use = 2;

// A member is in use while a channel of its interface exists.
int device_state(const std::string& interface) {
  hlv_channel_iterator* const channels =
      hlv_channel_iterator_by_name_new((interface + "-").c_str());
  const auto found = support::ref<hlv_channel>::adopt(hlv_channel_iterator_next(channels));
  hlv_channel_iterator_destroy(channels);
  return found ? device_in_use : device_not_in_use;
}

bool yes(std::string_view value) {
  constexpr std::string_view words[] = {"1", "yes", "true", "on", "y", "t"};
  return std::ranges::any_of(words,
                             [&](std::string_view word) { return iequals(word, trim(value)); });
}

// The reply for each way an action can fail, and the text of its success.
void answer(const manager_call& call, queue_result result, const char* success) {
  constexpr struct {
    queue_result result;
    const char* text;
  } errors[] = {
      {queue_result::no_queue, "Unable to find queue"},
      {queue_result::no_member, "Unable to find member in queue"},
      {queue_result::member_exists, "Unable to add interface: Already there"},
      {queue_result::member_static, "Unable to remove interface: Not dynamic"},
  };
  for (const auto& each : errors) {
    if (each.result == result) return call.send_error(each.text);
  }
  call.send_ack(success);
}

manager_block queue_params(const queue_state& queue) {
  manager_block block;
  block.add("Event", "QueueParams")
      .add("Queue", queue.name)
      .add("Max", 0)
      .add("Strategy", "ringall")
      .add("Calls", static_cast<int64_t>(queue.callers.size()))
      .add("Holdtime", 0)
      .add("TalkTime", 0)
      .add("Completed", queue.completed)
      .add("Abandoned", queue.abandoned)
      .add("ServiceLevel", 0)
      .add("ServicelevelPerf", "0.0")
      .add("Weight", 0);
  return block;
}

// "Name" comes before any header whose name ends in it, for readers that search for it anywhere.
manager_block queue_member_event(const queue_state& queue, const queue_member& member) {
  manager_block block;
  block.add("Event", "QueueMember")
      .add("Queue", queue.name)
      .add("Name", member.name)
      .add("Location", member.interface)
      .add("StateInterface", member.interface)
      .add("Membership", member.dynamic ? "dynamic" : "static")
      .add("Penalty", 0)
      .add("CallsTaken", member.calls_taken)
      .add("LastCall", 0)
      .add("Status", device_state(member.interface))
      .add("Paused", member.paused ? 1 : 0)
      .add("PausedReason", member.paused_reason);
  return block;
}

manager_block queue_entry(const queue_state& queue, const queue_caller& caller, int position) {
  const timeval now = hlv_tvnow();
  manager_block block;
  block.add("Event", "QueueEntry")
      .add("Queue", queue.name)
      .add("Position", position)
      .add("Channel", caller.channel)
      .add("Uniqueid", caller.uniqueid)
      .add("CallerIDNum", caller.number.empty() ? "unknown" : caller.number)
      .add("CallerIDName", caller.name.empty() ? "unknown" : caller.name)
      .add("Wait", static_cast<int64_t>(std::max<time_t>(0, now.tv_sec - caller.joined.tv_sec)));
  return block;
}

void queue_status(const manager_call& call) {
  const std::string_view member_filter = call.header("Member");
  const std::vector<queue_state> queues = queues_snapshot(call.header("Queue"));
  call.start_list("Queue status will follow");
  size_t items = 0;
  const auto send = [&](manager_block block) {
    call.send(block.add_unless_empty("ActionID", call.header("ActionID")));
    ++items;
  };
  for (const queue_state& queue : queues) {
    send(queue_params(queue));
    for (const queue_member& member : queue.members) {
      if (member_filter.empty() || iequals(member.interface, member_filter) ||
          iequals(member.name, member_filter)) {
        send(queue_member_event(queue, member));
      }
    }
    int position = 0;
    for (const queue_caller& caller : queue.callers) send(queue_entry(queue, caller, ++position));
  }
  call.complete_list("QueueStatusComplete", items);
}

void queue_add(const manager_call& call) {
  const std::string_view queue = call.header("Queue");
  const std::string_view interface = trim(call.header("Interface"));
  if (queue.empty()) return call.send_error("'Queue' not specified.");
  if (interface.empty()) return call.send_error("'Interface' not specified.");
  const queue_member member{.interface = std::string(interface),
                            .name = std::string(trim(call.header("MemberName"))),
                            .paused = yes(call.header("Paused"))};
  answer(call, queue_add_member(queue, member), "Added interface to queue");
}

void queue_remove(const manager_call& call) {
  const std::string_view queue = call.header("Queue");
  const std::string_view interface = trim(call.header("Interface"));
  if (queue.empty() || interface.empty()) {
    return call.send_error("Need 'Queue' and 'Interface' parameters.");
  }
  answer(call, queue_remove_member(queue, interface), "Removed interface from queue");
}

void queue_pause(const manager_call& call) {
  const std::string_view interface = trim(call.header("Interface"));
  const std::string_view paused = call.header("Paused");
  if (interface.empty()) return call.send_error("Need 'Interface' parameter.");
  if (trim(paused).empty()) return call.send_error("Need 'Paused' parameter.");
  const bool pausing = yes(paused);
  answer(call, queue_pause_member(call.header("Queue"), interface, pausing, call.header("Reason")),
         pausing ? "Interface paused successfully" : "Interface unpaused successfully");
}

constexpr manager::host_action actions[] = {
    {"QueueStatus", support::manager_action<queue_status>},
    {"QueueAdd", support::manager_action<queue_add>},
    {"QueueRemove", support::manager_action<queue_remove>},
    {"QueuePause", support::manager_action<queue_pause>},
};

bool start(const host_settings&) {
  queues_load();
  if (manager::register_actions(actions)) return true;
  queues_clear();
  return false;
}

void stop() {
  manager::unregister_actions(actions);
  queues_clear();
}

const service_registration registered{{"queues", order_queues, start, stop, queues_load}};

}  // namespace
}  // namespace halvoran
