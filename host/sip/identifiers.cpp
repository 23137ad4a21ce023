// The registry of endpoint identifiers. A call of one is counted, so that unregistering waits for
// it without holding a lock while a module's code runs.
#include "host/sip/identifiers.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "host/common.h"
#include "host/sip/headers.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

struct slot {
  const hlv_sip_endpoint_identifier* identifier;
  int calls = 0;
  bool registered = true;
};

std::mutex registry_lock;
std::condition_variable registry_idle;
std::vector<std::shared_ptr<slot>> slots;  // In the order registered.

}  // namespace

namespace halvoran {

ref<hlv_sip_endpoint> identify_endpoint(const sip_t& sip) {
  std::vector<std::shared_ptr<slot>> asked;
  {
    const std::scoped_lock lock(registry_lock);
    asked = slots;
  }
  pjsip_msg view{&sip};
  pjsip_rx_data request{&view};
  for (const auto& each : asked) {
    {
      const std::scoped_lock lock(registry_lock);
      if (!each->registered) continue;
      ++each->calls;
    }
    const struct finish {
      slot& ended;
      ~finish() {
        const std::scoped_lock lock(registry_lock);
        if (--ended.calls == 0) registry_idle.notify_all();
      }
    } finished{*each};
    if (auto found = ref<hlv_sip_endpoint>::adopt(each->identifier->identify_endpoint(&request))) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace halvoran

int hlv_sip_register_endpoint_identifier(const hlv_sip_endpoint_identifier* identifier) {
  if (!identifier || !identifier->identify_endpoint) return -1;
  return guarded_or(-1, [&] {
    auto added = std::make_shared<slot>(slot{identifier});
    const std::scoped_lock lock(registry_lock);
    slots.push_back(std::move(added));
    return 0;
  });
}

void hlv_sip_unregister_endpoint_identifier(const hlv_sip_endpoint_identifier* identifier) {
  std::unique_lock lock(registry_lock);
  const auto found = std::find_if(slots.begin(), slots.end(),
                                  [&](const auto& each) { return each->identifier == identifier; });
  if (found == slots.end()) return;
  const std::shared_ptr<slot> removed = *found;
  slots.erase(found);
  removed->registered = false;
  registry_idle.wait(lock, [&] { return removed->calls == 0; });
}

const void* pjsip_msg_find_hdr_by_name(const pjsip_msg* msg, const pj_str_t* name) {
  if (!msg || !msg->sip || !name || !name->text) return nullptr;
  const std::string_view wanted(name->text, name->length);
  for (const msg_header_t* header = first_fragment(*msg->sip); header; header = header->sh_succ) {
    if (header_named(*header, wanted)) return header;
  }
  return nullptr;
}
