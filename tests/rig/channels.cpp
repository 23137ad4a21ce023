/*
 * Finds channels through the host's iterator interface, and carries an INFO to the SIP stack as a
 * closure whose 0 or -1 becomes a bool.
 */
#include "tests/rig/channels.h"

#include "host/sip/calls.h"
#include "support/handle.h"

namespace rig {

support::ref<hlv_channel> channel_named(const std::string& prefix) {
  const support::handle<hlv_channel_iterator, hlv_channel_iterator_destroy> walk(
      hlv_channel_iterator_by_name_new(prefix.c_str()));
  return support::ref<hlv_channel>::adopt(hlv_channel_iterator_next(walk.get()));
}

bool send_info(const hlv_channel& channel) {
  return halvoran::run_on_stack([&] {
           pjsip_dialog* const call = halvoran::call_of(channel);
           // A channel without a dialog short-circuits here, so nothing is sent.
           return call && halvoran::send_in_call(*call, {.method = "INFO"}) ? 0 : -1;
         }) == 0;
}

}  // namespace rig
