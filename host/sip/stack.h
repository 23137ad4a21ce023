// The one thread that owns sofia-sip, and the two stacks that run on it: the PJSIP stack and the
// SIP channel driver, each an nta agent on UDP and TCP. sofia-sip is single-threaded, so only the
// stack's thread touches it; other threads post tasks to it. The one exception is the reader
// (reader.h), which reads a received request, and may free it, while the request is its alone.
#pragma once

#include <sofia-sip/nta.h>
#include <sofia-sip/tport.h>

#include <functional>
#include <list>
#include <string>

#include "host/service.h"

namespace halvoran {

enum class sip_tech { pjsip, sip };

struct sip_tech_traits {
  sip_tech tech;
  const char* scheme;       // Of the message technology and its addresses: "pjsip".
  const char* prefix;       // Of the stack's own message variables: "PJSIP".
  const char* module_file;  // The module that the stack stands for.
};

const sip_tech_traits& traits_of(sip_tech tech);

// Binds both stacks' listeners from `settings` and starts the thread. False, with one line
// logged, when one of them cannot listen; nothing runs then. Main thread.
bool sip_stack_start(const host_settings& settings);
// Stops the thread; tasks not run yet are dropped. Main thread.
void sip_stack_stop();

// A task made ready to post beforehand, by a thread that must not fail to hand work back to the
// stack's thread for want of memory when the time comes.
class sip_stack_task {
 public:
  explicit sip_stack_task(std::function<void()> task) { node_.push_back(std::move(task)); }

 private:
  friend bool sip_stack_post(sip_stack_task&& task) noexcept;
  std::list<std::function<void()>> node_;  // The task alone, in the node that the queue takes.
};

// Runs `task` on the stack's thread, after the tasks posted before it. False when the stack is
// not running. Never blocks for longer than a short lock.
bool sip_stack_post(std::function<void()> task);
// The same for a task made ready, which it takes. Allocates nothing.
bool sip_stack_post(sip_stack_task&& task) noexcept;

// Stack's thread: the nta agent of `tech`, null when its listener is off.
nta_agent_t* sip_agent(sip_tech tech);
// "address:port" that `tech` listens on, empty when it is off. Fixed while the stack runs.
const std::string& sip_listen_address(sip_tech tech);

// Stack's thread: answers a request or drops a response that arrived outside any dialog and
// transaction, and takes `request`. In inbound.cpp.
void sip_receive(sip_tech tech, nta_agent_t* agent, msg_t* request, sip_t* sip);
// Stack's thread: answers `request` with `status` without a transaction, and takes it; on
// `transport`, when there is one, the connection that the request came on. In inbound.cpp.
void sip_reply(nta_agent_t* agent, msg_t* request, int status, tport_t* transport = nullptr);
// The same for a REGISTER (register.cpp) and an INVITE that begins a call (calls.cpp).
int sip_receive_register(sip_tech tech, nta_incoming_t* request, const sip_t& sip);
int sip_receive_invite(sip_tech tech, nta_incoming_t* request, const sip_t& sip);

// Whether the caller runs on the stack's thread.
bool on_sip_stack_thread();

}  // namespace halvoran
