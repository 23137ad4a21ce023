#include "module/kvex_registries.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "halvoran/channel.h"
#include "halvoran/module.h"
#include "module/common.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

// The records are the callers'; the lists keep them in registration order. Each use reference
// keeps this module loaded while another module's code is linked in.
template <class Record>
class registry {
 public:
  // A record of the module itself keeps nothing in use.
  void add(Record* record, bool keeps_module = true) {
    const std::unique_lock lock(lock_);
    records_.push_back(record);
    if (keeps_module) hlv_module_ref(phone_module_self());
  }

  // A record that is not in the list changes nothing.
  void remove(Record* record, bool keeps_module = true) {
    const std::unique_lock lock(lock_);
    const auto found = std::find(records_.begin(), records_.end(), record);
    if (found == records_.end()) return;
    records_.erase(found);
    if (keeps_module) hlv_module_unref(phone_module_self());
  }

  // Registration waits while callbacks run, and passes never run side by side.
  template <class Visit>
  void for_each_exclusive(Visit visit) {
    const std::unique_lock lock(lock_);
    for (Record* record : records_) visit(*record);
  }

  // Several sends run at once; unregistration waits for them.
  template <class Visit>
  auto find_shared(Visit visit) {
    const std::shared_lock lock(lock_);
    return visit(records_);
  }

 private:
  std::shared_mutex lock_;
  std::vector<Record*> records_;
};

registry<kvex_config_handler> config_handlers;
registry<kvex_info_handler> info_handlers;
std::atomic<kvex_pjsip_endpoint_is_zphone_cb> endpoint_predicate{nullptr};

// The SIP channel driver's own sender, which the module registers for itself.
kvex_info_handler sip_info_handler = {.tech = "SIP", .send = hlv_sipinfo_send, .next = nullptr};

}  // namespace

void phone_registries_add_sip_info_sender() { info_handlers.add(&sip_info_handler, false); }

void phone_registries_remove_sip_info_sender() { info_handlers.remove(&sip_info_handler, false); }

extern "C" {

int kvex_register_config_handler(kvex_config_handler* handler) {
  return guarded_or(-1, [&] {
    config_handlers.add(handler);
    return 0;
  });
}

void kvex_unregister_config_handler(kvex_config_handler* handler) {
  guarded([&] { config_handlers.remove(handler); });
}

void kvex_process_config_handlers(void* argument) {
  guarded([&] {
    config_handlers.for_each_exclusive([&](kvex_config_handler& handler) {
      if (handler.callback) handler.callback(argument);
    });
  });
}

int kvex_register_info_handler(kvex_info_handler* handler) {
  return guarded_or(-1, [&] {
    info_handlers.add(handler);
    return 0;
  });
}

void kvex_unregister_info_handler(kvex_info_handler* handler) {
  guarded([&] { info_handlers.remove(handler); });
}

int kvex_info_send(hlv_channel* channel, hlv_variable* headers, const char* content_type,
                   const char* body, void* extra) {
  const char* const tech = hlv_channel_tech(channel)->type;
  return guarded_or(-1, [&] {
    return info_handlers.find_shared([&](const std::vector<kvex_info_handler*>& handlers) {
      for (const kvex_info_handler* handler : handlers) {
        if (iequals(handler->tech, tech)) {
          return handler->send(channel, headers, content_type, body, extra);
        }
      }
      return -1;
    });
  });
}

int kvex_register_pjsip_endpoint_is_zphone(kvex_pjsip_endpoint_is_zphone_cb predicate) {
  kvex_pjsip_endpoint_is_zphone_cb empty = nullptr;
  if (endpoint_predicate.compare_exchange_strong(empty, predicate)) return 0;
  KVEX_LOG(
      "Attempted to register kvex_pjsip_endpoint_is_zphone, but the function is already "
      "registerd.\n");
  return -1;
}

void kvex_unregister_pjsip_endpoint_is_zphone(void) { endpoint_predicate.store(nullptr); }

int kvex_pjsip_endpoint_is_zphone(const char* endpoint) {
  const kvex_pjsip_endpoint_is_zphone_cb predicate = endpoint_predicate.load();
  if (predicate) return predicate(endpoint);
  KVEX_LOG("kvex_pjsip_endpoint_is_zphone was invoked but the function is unregistered.\n");
  return 0;
}

}  // extern "C"

}  // namespace zorbel
