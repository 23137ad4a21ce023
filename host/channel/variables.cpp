// Channel variables, kept in the channel under its lock. The dialplan reaches them through the
// hooks installed here while the program starts.
#include "host/pbx/variables.h"

#include "host/channel/channels.h"
#include "host/common.h"

namespace halvoran {
namespace {

// The caller holds the channel's lock, so the text stays valid while it is used.
const char* get(hlv_channel* channel, const char* name) {
  const auto found = channel->variables.find(std::string_view(name));
  return found == channel->variables.end() ? nullptr : found->second.c_str();
}

// An empty value removes the variable, so that reading it gives none again.
void set(hlv_channel* channel, const char* name, const char* value) {
  const object_lock lock(*channel);
  if (!value || !*value) {
    const auto found = channel->variables.find(std::string_view(name));
    if (found != channel->variables.end()) channel->variables.erase(found);
    return;
  }
  channel->variables.insert_or_assign(name, value);
}

constexpr channel_variable_hooks hooks{get, set};

const struct install {
  install() { set_channel_variable_hooks(&hooks); }
} installed;

}  // namespace
}  // namespace halvoran
