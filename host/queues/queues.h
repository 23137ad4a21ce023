// The call queues of the stand-in host: the queues of queues.conf with their static members, the
// members that manager actions add, and the calls that wait in each. Any thread: one lock guards
// every queue, and no call here waits for anything but that lock.
#pragma once

#include <sys/time.h>

#include <string>
#include <string_view>
#include <vector>

namespace halvoran {

struct queue_member {
  std::string interface;  // "TECH/peer"
  std::string name;       // As added; the interface when none was given.
  bool dynamic = false;   // Added by an action rather than read from queues.conf.
  bool paused = false;
  std::string paused_reason;
  int calls_taken = 0;
};

struct queue_caller {
  std::string channel;
  std::string uniqueid;
  std::string number;
  std::string name;
  timeval joined;
};

struct queue_state {
  std::string name;
  int completed = 0;
  int abandoned = 0;                  // Callers that hung up while waiting.
  std::vector<queue_member> members;  // Static ones first, in file order, then as added.
  std::vector<queue_caller> callers;  // In arrival order: the first is at position 1.
};

// A copy of every queue in file order, or of the one named (ignoring case) when `only` is set.
std::vector<queue_state> queues_snapshot(std::string_view only = {});

enum class queue_result { done, no_queue, no_member, member_exists, member_static };

queue_result queue_add_member(std::string_view queue, const queue_member& member);
// Static members stay: they go only with queues.conf.
queue_result queue_remove_member(std::string_view queue, std::string_view interface);
// In the queue named or, when `queue` is empty, in every queue that has the member.
queue_result queue_pause_member(std::string_view queue, std::string_view interface, bool paused,
                                std::string_view reason);

// Reads queues.conf. Queues that stay keep their dynamic members and their callers; a malformed
// file changes nothing. Main thread.
void queues_load();
void queues_clear();

}  // namespace halvoran
