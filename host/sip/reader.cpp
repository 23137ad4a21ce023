#include "host/sip/reader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sofia-sip/msg_addr.h>
#include <sofia-sip/nta_tport.h>
#include <sofia-sip/sip_header.h>
#include <sofia-sip/tport.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "halvoran/message.h"
#include "host/common.h"
#include "host/message/message.h"
#include "host/sip/answered.h"
#include "host/sip/headers.h"
#include "host/sip/tcp_peers.h"
#include "support/guarded.h"

namespace halvoran {
namespace {

std::atomic<size_t> being_read = 0;

struct reader_state {
  std::mutex lock;
  std::condition_variable posted;
  std::deque<std::function<void()>> work;
  bool running = false;
  std::thread thread;
};

reader_state reader;

void run() {
  std::unique_lock lock(reader.lock);
  while (true) {
    reader.posted.wait(lock, [] { return !reader.running || !reader.work.empty(); });
    if (!reader.running) return;
    std::deque<std::function<void()>> ready;
    ready.swap(reader.work);
    lock.unlock();
    for (auto& each : ready) guarded(each);
    ready.clear();
    lock.lock();
  }
}

bool post(std::function<void()>&& work) {
  bool was_idle = false;
  const bool posted = guarded_or(false, [&] {
    const std::scoped_lock lock(reader.lock);
    if (!reader.running) return false;
    was_idle = reader.work.empty();
    reader.work.push_back(std::move(work));
    return true;
  });
  // The reader takes all that waits at once: only the first of a burst needs to wake it.
  if (posted && was_idle) reader.posted.notify_one();
  return posted;
}

// "address:port" of the peer that sent `request`, and whether it came over TCP.
struct origin {
  std::string address;
  bool tcp = false;
};

origin origin_of(msg_t* received) {
  const su_addrinfo_t* const info = msg_addrinfo(received);
  origin result;
  char text[INET6_ADDRSTRLEN] = "";
  if (info && info->ai_addr && info->ai_family == AF_INET) {
    const auto* address = reinterpret_cast<const sockaddr_in*>(info->ai_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    result.address = format("%s:%u", text, ntohs(address->sin_port));
  } else if (info && info->ai_addr && info->ai_family == AF_INET6) {
    const auto* address = reinterpret_cast<const sockaddr_in6*>(info->ai_addr);
    inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text);
    result.address = format("[%s]:%u", text, ntohs(address->sin6_port));
  }
  result.tcp = info && info->ai_protocol == IPPROTO_TCP;
  return result;
}

// Every header becomes a variable; a header that comes more than once is one list.
void set_header_variables(hlv_msg& msg, const sip_t& sip) {
  std::vector<std::pair<std::string, std::string>> variables;
  name_map<size_t> positions;
  for (const msg_header_t* header = first_fragment(sip); header; header = header->sh_succ) {
    const std::string_view name = header_name(*header);
    if (name.empty()) continue;
    const auto [position, added] = positions.try_emplace(std::string(name), variables.size());
    if (added) {
      variables.emplace_back(name, header_value(*header));
    } else {
      variables[position->second].second += ", " + header_value(*header);
    }
  }
  for (const auto& [name, value] : variables) hlv_msg_set_var(&msg, name.c_str(), value.c_str());
}

// The request as a host message, queued: 202, or 500 when the host does not take it. Reads
// `request` and leaves it as it is.
int queue_host_message(sip_tech tech, msg_t* request, const std::string& context) {
  const sip_t& sip = *sip_object(request);
  auto msg = ref<hlv_msg>::adopt(allocated(hlv_msg_alloc()));
  msg_mark_inbound(*msg);
  set_header_variables(*msg, sip);
  // The stack's own variables come last, so that no header can stand in for them.
  const origin from = origin_of(request);
  tcp_peer_note(tech, from.address, from.tcp);
  const std::string prefix = traits_of(tech).prefix;
  hlv_msg_set_var(msg.get(), (prefix + "_RECVADDR").c_str(), from.address.c_str());
  const url_t* const contact = sip.sip_contact ? sip.sip_contact->m_url
                               : sip.sip_from  ? sip.sip_from->a_url
                                               : nullptr;
  hlv_msg_set_var(msg.get(), (prefix + "_FULLCONTACT").c_str(), url_text(contact).c_str());
  if (tech == sip_tech::pjsip)
    hlv_msg_set_var(msg.get(), "PJSIP_TRANSPORT", from.tcp ? "tcp" : "udp");

  if (sip.sip_payload) {
    hlv_msg_set_body(msg.get(),
                     std::string(sip.sip_payload->pl_data, sip.sip_payload->pl_len).c_str());
  }
  const url_t* const target = sip.sip_request->rq_url;
  msg_set_to(*msg, url_text(target));
  if (sip.sip_from)
    msg_set_from(*msg, header_value(*reinterpret_cast<const msg_header_t*>(sip.sip_from)));
  hlv_msg_set_context(msg.get(), context.c_str());
  // The user that the stack routed it by.
  hlv_msg_set_exten(msg.get(), std::string(target ? or_empty(target->url_user) : "").c_str());
  return hlv_msg_queue(msg.release()) == 0 ? 202 : 500;
}

struct request_release {
  void operator()(msg_t* request) const { msg_destroy(request); }
};

// Counts a request among those being read for as long as it lives, or until it ends.
class being_read_count {
 public:
  being_read_count() { ++being_read; }
  being_read_count(const being_read_count&) = delete;
  being_read_count& operator=(const being_read_count&) = delete;
  ~being_read_count() { end(); }

  void end() {
    if (counted_) --being_read;
    counted_ = false;
  }

 private:
  bool counted_ = true;
};

// A MESSAGE on its way through the reader: the request, where it enters the dialplan, the
// connection that it came on and, once read, its status. The request is touched by one thread at
// a time: the stack's until it hands the work over, the reader's until it hands it back.
struct reading {
  using request_owner = std::unique_ptr<msg_t, request_release>;

  reading(sip_tech of, request_owner taken, std::string record, std::string entry)
      : tech(of), request(std::move(taken)), key(std::move(record)), context(std::move(entry)) {}

  sip_tech tech;
  request_owner request;
  std::string key;
  std::string context;
  tport_t* transport = nullptr;  // Referenced.
  int status = 500;
  being_read_count count;  // Until it is a host message, or dropped.
};

// Stack's thread: answers on the connection that the request came on, lets the connection go,
// and keeps the answer. Allocates nothing of its own, so that it cannot fail.
void answer(reading& read) noexcept {
  if (nta_agent_t* const agent = sip_agent(read.tech)) {
    sip_reply(agent, msg_ref_create(read.request.get()), read.status, read.transport);
  }
  if (read.transport) tport_unref(read.transport);
  read.transport = nullptr;
  sip_change_answer(read.tech, read.key, read.status);
}

}  // namespace

void sip_reader_start() {
  const std::scoped_lock lock(reader.lock);
  reader.running = true;
  reader.thread = std::thread(run);
}

void sip_reader_stop() {
  std::deque<std::function<void()>> dropped;
  {
    const std::scoped_lock lock(reader.lock);
    reader.running = false;
    dropped.swap(reader.work);
  }
  reader.posted.notify_all();
  if (reader.thread.joinable()) reader.thread.join();
}

void sip_read_message(sip_tech tech, nta_agent_t* agent, msg_t* request, const std::string& key,
                      std::string context) {
  // Until the handover the work holds a reference of its own, and the caller keeps its request.
  reading::request_owner own(msg_ref_create(request));
  auto read = std::make_shared<reading>(tech, std::move(own), key, std::move(context));
  // The way back is made here, so that handing the request back cannot fail for memory.
  sip_stack_task back([read] { answer(*read); });
  std::function<void()> work = [read, back = std::move(back)]() mutable {
    read->status = guarded_or(
        500, [&] { return queue_host_message(read->tech, read->request.get(), read->context); });
    read->count.end();
    // When the stack is stopping, its connections go with it and nothing is answered.
    sip_stack_post(std::move(back));
  };
  sip_keep_answer(tech, key, sip_being_read);
  // From here nothing throws: the request is the work's.
  msg_destroy(request);
  read->transport = tport_ref(tport_delivered_by(nta_agent_tports(agent), read->request.get()));
  if (!post(std::move(work))) answer(*read);
}

size_t sip_messages_being_read() { return being_read; }

}  // namespace halvoran
