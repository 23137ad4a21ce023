// The host's side of the message bus: message types and publication. Any thread.
#pragma once

#include <memory>
#include <string>

#include "halvoran/stasis.h"

struct stasis_message_type {
  std::string name;
};

// One publication. Routers and forwards share it; it is never changed once published.
struct stasis_message {
  const stasis_message_type* type;
  std::shared_ptr<const void> payload;  // Of the form that `type` gives.
};

namespace halvoran {

// Hands a message to every subscriber of `topic` (routers, forwards) before it returns, so that
// each router sees the messages of one topic in the order in which they were published.
void stasis_publish(stasis_topic& topic, const stasis_message_type& type,
                    std::shared_ptr<const void> payload);

}  // namespace halvoran
