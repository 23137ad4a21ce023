// The message technologies, and sending to one of them.
#include "host/common.h"
#include "host/message/message.h"
#include "host/pbx/call_registry.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

// Keeps the registered technologies by name and sends a message through the one that its
// destination names. The registry is created on first use, so it is ready however early a
// technology registers. Sending, adding and removing all go through it.
call_registry<const hlv_msg_tech*>& technologies() {
  static call_registry<const hlv_msg_tech*> registry;
  return registry;
}

}  // namespace

// The technology receives `to` whole, its own name included.
int hlv_msg_send(hlv_msg* msg, const char* to, const char* from) {
  // Takes over the caller's reference and drops it on return, on failure too.
  const auto sent = ref<hlv_msg>::adopt(msg);
  if (!msg || !to) return -1;
  bool unknown = false;
  const int sent_result = guarded_or(-1, [&] {
    // For "sip:alice" the name looked up is "sip". The message has its new addresses before the
    // lookup, and keeps them when no technology is found.
    const std::string_view technology = split_once(to, ':').head;
    msg_set_to(*msg, to);
    if (from) msg_set_from(*msg, from);
    const auto result = technologies().call(
        technology, [&](const hlv_msg_tech* tech) { return tech->send(msg, to, from); });
    unknown = !result;
    return result.value_or(-1);
  });
  if (unknown) HLV_LOG(HLV_LOG_WARNING, "There is no message technology for '%s'\n", to);
  return sent_result;
}

int hlv_msg_tech_register(const hlv_msg_tech* tech) {
  // The registry keeps the pointer and not a copy, so the structure must stay in place until it is
  // unregistered.
  if (!tech || !tech->name || !*tech->name || !tech->send) return -1;
  bool taken = false;
  const int result = guarded_or(-1, [&] {
    if (technologies().add(tech->name, tech)) return 0;
    taken = true;
    return -1;
  });
  if (taken)
    HLV_LOG(HLV_LOG_WARNING, "Message technology '%s' is already registered\n", tech->name);
  return result;
}

int hlv_msg_tech_unregister(const hlv_msg_tech* tech) {
  if (!tech || !tech->name) return -1;
  const bool removed =
      technologies().remove(tech->name, [&](const hlv_msg_tech* held) { return held == tech; });
  return removed ? 0 : -1;
}
