// The stack's thread: its su_root, the nta agents it listens with, and the tasks posted to it.
#include "host/sip/stack.h"

#include <sofia-sip/su_log.h>
#include <sofia-sip/su_wait.h>
#include <sofia-sip/tport_tag.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <list>
#include <mutex>
#include <thread>

#include "host/common.h"
#include "host/sip/reader.h"
#include "support/guarded.h"

namespace halvoran {
namespace {

constexpr sip_tech_traits all_traits[] = {
    {sip_tech::pjsip, "pjsip", "PJSIP", "res_pjsip.so"},
    {sip_tech::sip, "sip", "SIP", "chan_sip.so"},
};

// Large enough that a phone's XML document goes out as one datagram instead of switching to TCP,
// which a phone that sent over UDP may not listen on.
constexpr unsigned udp_mtu = 65000;
// A burst of datagrams waits in the socket while the thread is busy.
constexpr unsigned udp_receive_buffer = 4u << 20;
// How long a message may linger in the network (T4, 5 s by default): a request sent over UDP that
// has its final answer is kept that long, only to swallow late copies of the answer, which would
// otherwise be dropped as strays all the same. Each such exchange holds kilobytes, and a booting
// office sends thousands a second. Requests received keep their answers the full 64 x T1, so that
// a retransmitted request is answered again rather than taken for a new one.
constexpr unsigned network_linger_ms = 1000;

struct listener {
  sip_tech tech;
  std::string address;
  nta_agent_t* agent = nullptr;
};

struct stack_state {
  std::mutex lock;
  std::list<std::function<void()>> tasks;
  bool accepting = false;
  int wake = -1;  // An eventfd that the thread watches; a post into an empty queue writes to it.
  std::thread thread;
  su_root_t* root = nullptr;  // The thread's alone.
  std::array<listener, 2> listeners{{{sip_tech::pjsip}, {sip_tech::sip}}};
};

stack_state stack;
thread_local bool is_stack_thread = false;

// sofia-sip's own log goes to the host's log at the debug level. Its lines may lack the line feed.
HLV_PRINTF(2, 0) void sofia_log(void*, const char* pattern, va_list arguments) {
  const std::string text = guarded_or(std::string(), [&] {
    std::string line = vformat(pattern, arguments);
    if (!line.empty() && line.back() != '\n') line += '\n';
    return line;
  });
  if (!text.empty()) HLV_LOG(HLV_LOG_DEBUG, "sofia-sip: %s", text.c_str());
}

int run_posted(su_root_magic_t*, su_wait_t*, su_wakeup_arg_t*) {
  uint64_t count = 0;
  if (read(stack.wake, &count, sizeof count) < 0) return 0;
  std::list<std::function<void()>> ready;
  {
    const std::scoped_lock lock(stack.lock);
    ready.swap(stack.tasks);
  }
  for (auto& task : ready) guarded(task);
  return 0;
}

// Under the stack's lock: moves `node` to the end of the tasks. The thread takes all that waits at
// once, so only the first of a burst needs to wake it; the wake is written under the lock, so that
// it never reaches a descriptor that the stop has closed.
void append_locked(std::list<std::function<void()>>& node) noexcept {
  const bool was_idle = stack.tasks.empty();
  stack.tasks.splice(stack.tasks.end(), node);
  const uint64_t one = 1;
  if (was_idle && write(stack.wake, &one, sizeof one) < 0) {
    HLV_LOG(HLV_LOG_WARNING, "Unable to wake the SIP stacks: %s\n", std::strerror(errno));
  }
}

// Whatever no dialog or transaction takes; the stack makes no transaction of its own for it.
int on_message(nta_agent_magic_t* magic, nta_agent_t* agent, msg_t* message, sip_t* sip) {
  const auto& owner = *reinterpret_cast<const listener*>(magic);
  guarded([&] { sip_receive(owner.tech, agent, message, sip); });
  return 0;
}

bool open_listener(listener& each) {
  if (each.address.empty()) return true;
  const char* const name = traits_of(each.tech).prefix;
  // sofia-sip's own mark for an agent that binds no transport yet; they are added below.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  auto* const no_transport = reinterpret_cast<url_string_t*>(-1);
  each.agent = nta_agent_create(
      stack.root, no_transport, on_message, reinterpret_cast<nta_agent_magic_t*>(&each),
      NTATAG_UDP_MTU(udp_mtu), NTATAG_SERVER_RPORT(2), NTATAG_SIP_T4(network_linger_ms), TAG_END());
  if (!each.agent) {
    HLV_LOG(HLV_LOG_ERROR, "The %s stack cannot start: %s\n", name, std::strerror(errno));
    return false;
  }
  for (const char* transport : {"udp", "tcp"}) {
    const std::string url = "sip:" + each.address + ";transport=" + transport;
    if (nta_agent_add_tport(each.agent, URL_STRING_MAKE(url.c_str()),
                            TPTAG_UDP_RMEM(udp_receive_buffer), TAG_END()) < 0) {
      HLV_LOG(HLV_LOG_ERROR, "The %s stack cannot listen on %s over %s: %s\n", name,
              each.address.c_str(), transport, std::strerror(errno));
      return false;
    }
  }
  return true;
}

void close_listeners() {
  for (listener& each : stack.listeners) {
    if (each.agent) nta_agent_destroy(each.agent);
    each.agent = nullptr;
  }
}

bool open_everything(su_wait_t& wake) {
  stack.root = su_root_create(nullptr);
  if (!stack.root) return false;
  if (su_wait_create(&wake, stack.wake, SU_WAIT_IN) != 0 ||
      su_root_register(stack.root, &wake, run_posted, nullptr, 0) < 0) {
    return false;
  }
  for (listener& each : stack.listeners) {
    if (!open_listener(each)) return false;
  }
  return true;
}

void run(std::promise<bool>& started) {
  is_stack_thread = true;
  su_init();
  su_log_redirect(nullptr, sofia_log, nullptr);
  su_wait_t wake = SU_WAIT_INIT;
  const bool opened = open_everything(wake);
  started.set_value(opened);
  if (opened) su_root_run(stack.root);
  close_listeners();
  if (stack.root) su_root_destroy(stack.root);
  stack.root = nullptr;
  su_deinit();
}

}  // namespace

const sip_tech_traits& traits_of(sip_tech tech) { return all_traits[static_cast<int>(tech)]; }

bool sip_stack_start(const host_settings& settings) {
  stack.listeners[0].address = settings.pjsip_listen;
  stack.listeners[1].address = settings.sip_listen;
  stack.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stack.wake < 0) {
    HLV_LOG(HLV_LOG_ERROR, "The SIP stacks cannot start: %s\n", std::strerror(errno));
    return false;
  }
  sip_reader_start();
  std::promise<bool> started;
  stack.thread = std::thread(run, std::ref(started));
  if (started.get_future().get()) {
    const std::scoped_lock lock(stack.lock);
    stack.accepting = true;
    return true;
  }
  sip_stack_stop();
  return false;
}

void sip_stack_stop() {
  // The reader goes first, while the stack still answers what it has read.
  sip_reader_stop();
  {
    const std::scoped_lock lock(stack.lock);
    stack.accepting = false;
    if (stack.wake >= 0) {
      std::list<std::function<void()>> stop{[] { su_root_break(stack.root); }};
      append_locked(stop);
    }
  }
  if (stack.thread.joinable()) stack.thread.join();
  stack.tasks.clear();
  if (stack.wake >= 0) close(stack.wake);
  stack.wake = -1;
  for (listener& each : stack.listeners) each.address.clear();
}

bool sip_stack_post(std::function<void()> task) {
  sip_stack_task ready(std::move(task));
  return sip_stack_post(std::move(ready));
}

bool sip_stack_post(sip_stack_task&& task) noexcept {
  const std::scoped_lock lock(stack.lock);
  if (!stack.accepting) return false;
  append_locked(task.node_);
  return true;
}

bool on_sip_stack_thread() { return is_stack_thread; }

nta_agent_t* sip_agent(sip_tech tech) { return stack.listeners[static_cast<int>(tech)].agent; }

const std::string& sip_listen_address(sip_tech tech) {
  return stack.listeners[static_cast<int>(tech)].address;
}

}  // namespace halvoran
