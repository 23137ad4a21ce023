// A text message: its addresses, body, place in the dialplan and variables.
#include "host/message/message.h"

#include <atomic>
#include <list>

#include "host/common.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

// Holds a text message as a shared, counted object and offers access to its parts under the
// object's own lock. The plain text fields go through the read and write templates, and variables
// through set_variable, which keeps a list in order and an index by name in step. Messages from
// the network are also counted in inbound_alive, from msg_mark_inbound until they are destroyed.
std::atomic<size_t> inbound_alive = 0;

// One count of inbound_alive, given back when the message goes.
struct inbound_count {
  // Stays false for a message never marked, so that its end does not lower a count it never
  // raised.
  bool counted = false;
  ~inbound_count() {
    if (counted) --inbound_alive;
  }
};

}  // namespace

struct hlv_msg {
  struct variable {
    std::string name;
    std::string value;
    bool outbound;
  };

  std::string context;
  std::string exten;
  std::string body;
  std::string to;
  std::string from;
  std::list<variable> variables;  // In the order first set.
  // Points into the list above. List iterators stay valid while other elements come and go, so an
  // entry here must go only together with its own element.
  name_map<std::list<variable>::iterator> by_name;
  // Once true it stays so, and set_variable marks whatever is set afterwards.
  bool all_outbound = false;
  inbound_count inbound;
};

namespace {

// A null value removes the variable. An empty one stays: a header may be present and empty.
void set_variable(hlv_msg* msg, const char* name, const char* value, bool outbound) {
  if (!msg || !name || !*name) return;
  guarded([&] {
    const object_lock lock(*msg);
    const auto found = msg->by_name.find(std::string_view(name));
    if (!value) {
      if (found == msg->by_name.end()) return;
      msg->variables.erase(found->second);
      msg->by_name.erase(found);
      return;
    }
    // The mark follows the latest call: X set by hlv_msg_set_var_outbound and then by
    // hlv_msg_set_var is no longer outbound, unless all_outbound is true.
    const bool marked = outbound || msg->all_outbound;
    if (found != msg->by_name.end()) {
      found->second->value = value;
      found->second->outbound = marked;
      return;
    }
    // The element is built in a list of its own and indexed first. If either step throws, the
    // message is unchanged; splice then moves the element without copying, and the iterator in the
    // index stays good.
    std::list<hlv_msg::variable> added{{name, value, marked}};
    msg->by_name.emplace(name, added.begin());
    msg->variables.splice(msg->variables.end(), added);
  });
}

template <class Member>
std::string read(const hlv_msg& msg, Member member) {
  const object_lock lock(msg);
  // The copy is made while the lock is held, so the caller owns text that later writes cannot
  // change.
  return msg.*member;
}

template <class Member>
void write(hlv_msg* msg, Member member, std::string_view value) {
  if (!msg) return;
  guarded([&] {
    const object_lock lock(*msg);
    msg->*member = value;
  });
}

}  // namespace

namespace halvoran {

std::vector<msg_variable> msg_variables(const hlv_msg& msg) {
  const object_lock lock(msg);
  std::vector<msg_variable> result;
  for (const auto& each : msg.variables) result.push_back({each.name, each.value, each.outbound});
  return result;
}

std::string msg_to(const hlv_msg& msg) { return read(msg, &hlv_msg::to); }
std::string msg_from(const hlv_msg& msg) { return read(msg, &hlv_msg::from); }
void msg_set_to(hlv_msg& msg, std::string_view to) { write(&msg, &hlv_msg::to, to); }
void msg_set_from(hlv_msg& msg, std::string_view from) { write(&msg, &hlv_msg::from, from); }
std::string msg_context(const hlv_msg& msg) { return read(msg, &hlv_msg::context); }
std::string msg_exten(const hlv_msg& msg) { return read(msg, &hlv_msg::exten); }

void msg_mark_all_outbound(hlv_msg& msg) {
  const object_lock lock(msg);
  msg.all_outbound = true;
  for (auto& each : msg.variables) each.outbound = true;
}

void msg_mark_inbound(hlv_msg& msg) {
  const object_lock lock(msg);
  // A second mark must not count again, since the destructor gives back only one.
  if (msg.inbound.counted) return;
  msg.inbound.counted = true;
  ++inbound_alive;
}

size_t msg_inbound_alive() { return inbound_alive; }

}  // namespace halvoran

hlv_msg* hlv_msg_alloc() {
  // The caller receives the one reference and has to give it up, for example to hlv_msg_queue or
  // hlv_msg_send. Null when the allocation fails.
  return guarded_or(nullptr, [] { return make_object<hlv_msg>().release(); });
}

void hlv_msg_set_context(hlv_msg* msg, const char* context) {
  write(msg, &hlv_msg::context, or_empty(context));
}

void hlv_msg_set_exten(hlv_msg* msg, const char* extension) {
  write(msg, &hlv_msg::exten, or_empty(extension));
}

void hlv_msg_set_body(hlv_msg* msg, const char* body) {
  write(msg, &hlv_msg::body, or_empty(body));
}

const char* hlv_msg_get_body(const hlv_msg* msg) {
  if (!msg) return "";
  const object_lock lock(*msg);
  // The pointer is into the message itself: it holds until the body is set again or the message
  // goes, and the lock does not outlast this call.
  return msg->body.c_str();
}

void hlv_msg_set_var(hlv_msg* msg, const char* name, const char* value) {
  set_variable(msg, name, value, false);
}

void hlv_msg_set_var_outbound(hlv_msg* msg, const char* name, const char* value) {
  set_variable(msg, name, value, true);
}

const char* hlv_msg_get_var(const hlv_msg* msg, const char* name) {
  if (!msg || !name) return nullptr;
  const object_lock lock(*msg);
  const auto found = msg->by_name.find(std::string_view(name));
  // Null means not set, unlike "" for a variable set to nothing. The pointer holds until that
  // variable is changed or removed.
  return found == msg->by_name.end() ? nullptr : found->second->value.c_str();
}
