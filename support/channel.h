// The host's channels as references. Any thread.
#pragma once

#include <string>
#include <vector>

#include "halvoran/channel.h"
#include "support/handle.h"
#include "support/object.h"

namespace support {

// The channels of the calls in progress whose names begin with `prefix`, ignoring case.
inline std::vector<ref<hlv_channel>> channels_named(const std::string& prefix) {
  const handle<hlv_channel_iterator, hlv_channel_iterator_destroy> iterator(
      allocated(hlv_channel_iterator_by_name_new(prefix.c_str())));
  std::vector<ref<hlv_channel>> channels;
  while (auto channel = ref<hlv_channel>::adopt(hlv_channel_iterator_next(iterator.get()))) {
    channels.push_back(std::move(channel));
  }
  return channels;
}

}  // namespace support
