// The queues and what changes them. Callers are matched to their queue by channel, so that a call
// that ends finds its entry whatever happened to the queue meanwhile.
#include "host/queues/queues.h"

#include <algorithm>
#include <mutex>

#include "halvoran/utils.h"
#include "host/common.h"
#include "host/config/loader.h"
#include "host/sip/destinations.h"

namespace halvoran {
namespace {

std::mutex queues_lock;
std::vector<queue_state> queues;  // Under queues_lock, in file order.

queue_state* find_queue(std::string_view name) {
  const auto found = std::ranges::find_if(
      queues, [&](const queue_state& each) { return iequals(each.name, name); });
  return found == queues.end() ? nullptr : &*found;
}

std::vector<queue_member>::iterator find_member(queue_state& queue, std::string_view interface) {
  return std::ranges::find_if(
      queue.members, [&](const queue_member& each) { return iequals(each.interface, interface); });
}

// "interface,name"; none when the interface is missing.
std::optional<queue_member> static_member(std::string_view value) {
  const auto [interface, name] = split_once(value, ',');
  if (trim(interface).empty()) return std::nullopt;
  queue_member member{.interface = std::string(trim(interface))};
  member.name = name && !trim(*name).empty() ? std::string(trim(*name)) : member.interface;
  return member;
}

queue_state read_queue(const support::section& section) {
  queue_state queue{.name = section.name()};
  for (const hlv_variable& each : section.variables()) {
    if (!iequals(each.name, "member")) continue;
    std::optional<queue_member> member = static_member(each.value);
    if (!member) {
      HLV_LOG(HLV_LOG_WARNING, "Queue '%s' has a member without an interface\n", section.name());
    } else if (find_member(queue, member->interface) == queue.members.end()) {
      queue.members.push_back(std::move(*member));
    }
  }
  return queue;
}

// What a queue that stays keeps across a reload: its counts, its callers, and the dynamic
// members whose interface the file did not make static.
void keep_from(queue_state& read, queue_state& old) {
  read.completed = old.completed;
  read.abandoned = old.abandoned;
  read.callers = std::move(old.callers);
  for (queue_member& member : old.members) {
    if (member.dynamic && find_member(read, member.interface) == read.members.end()) {
      read.members.push_back(std::move(member));
    }
  }
}

// A call to a queue's name waits in it.
bool queue_call_arrives(const call_arrival& call) {
  const std::scoped_lock lock(queues_lock);
  queue_state* const queue = find_queue(call.user);
  if (!queue) return false;
  queue->callers.push_back({.channel = hlv_channel_name(&call.channel),
                            .uniqueid = hlv_channel_uniqueid(&call.channel),
                            .number = std::string(call.caller_number),
                            .name = std::string(call.caller_name),
                            .joined = hlv_tvnow()});
  return true;
}

// Nobody answers a caller in the stand-in, so a caller that leaves has abandoned the queue.
void queue_call_leaves(hlv_channel& channel) {
  const std::string_view name = hlv_channel_uniqueid(&channel);
  const std::scoped_lock lock(queues_lock);
  for (queue_state& queue : queues) {
    const auto erased = std::erase_if(
        queue.callers, [&](const queue_caller& each) { return each.uniqueid == name; });
    queue.abandoned += static_cast<int>(erased);
  }
}

const destination_registration as_destination{{queue_call_arrives, queue_call_leaves}};

}  // namespace

std::vector<queue_state> queues_snapshot(std::string_view only) {
  const std::scoped_lock lock(queues_lock);
  if (only.empty()) return queues;
  std::vector<queue_state> chosen;
  if (const queue_state* const found = find_queue(only)) chosen.push_back(*found);
  return chosen;
}

queue_result queue_add_member(std::string_view name, const queue_member& member) {
  const std::scoped_lock lock(queues_lock);
  queue_state* const queue = find_queue(name);
  if (!queue) return queue_result::no_queue;
  if (find_member(*queue, member.interface) != queue->members.end()) {
    return queue_result::member_exists;
  }
  queue_member added = member;
  added.dynamic = true;
  if (added.name.empty()) added.name = added.interface;
  queue->members.push_back(std::move(added));
  return queue_result::done;
}

queue_result queue_remove_member(std::string_view name, std::string_view interface) {
  const std::scoped_lock lock(queues_lock);
  queue_state* const queue = find_queue(name);
  if (!queue) return queue_result::no_queue;
  const auto member = find_member(*queue, interface);
  if (member == queue->members.end()) return queue_result::no_member;
  if (!member->dynamic) return queue_result::member_static;
  queue->members.erase(member);
  return queue_result::done;
}

queue_result queue_pause_member(std::string_view name, std::string_view interface, bool paused,
                                std::string_view reason) {
  const std::scoped_lock lock(queues_lock);
  if (!name.empty() && !find_queue(name)) return queue_result::no_queue;
  bool found = false;
  for (queue_state& queue : queues) {
    if (!name.empty() && !iequals(queue.name, name)) continue;
    const auto member = find_member(queue, interface);
    if (member == queue.members.end()) continue;
    member->paused = paused;
    member->paused_reason = paused ? std::string(reason) : std::string();
    found = true;
  }
  return found ? queue_result::done : queue_result::no_member;
}

void queues_load() {
  const support::config config = load_config("queues.conf", "app_queue.so");
  if (config.invalid()) return;  // The loader named the line; the queues stay as they are.
  std::vector<queue_state> read;
  for (const support::section& section : config.sections()) {
    if (iequals(section.name(), "general")) continue;
    if (std::ranges::any_of(
            read, [&](const queue_state& each) { return iequals(each.name, section.name()); })) {
      continue;
    }
    read.push_back(read_queue(section));
  }
  const std::scoped_lock lock(queues_lock);
  for (queue_state& queue : read) {
    if (queue_state* const old = find_queue(queue.name)) keep_from(queue, *old);
  }
  queues = std::move(read);
}

void queues_clear() {
  const std::scoped_lock lock(queues_lock);
  queues.clear();
}

}  // namespace halvoran
