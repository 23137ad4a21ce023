// The configuration pass: it rebuilds every object of the store from the stored configurations by
// mark and sweep, and the hooks through which the host hands over its sip.conf, users.conf and
// voicemail.conf. Passes may start on several threads; their bodies run one after another.
//
// Lock order: the stored configurations' lock (read side), the pass lock, the companion's handler
// list, then object locks.
#pragma once

#include <mutex>
#include <string>

#include "module/common.h"
#include "support/config.h"

namespace zorbel {

// The stored configurations, replaced as a whole under the write side of their lock.
struct stored_configurations {
  config phones;  // res_zorbel_phone.conf
  config sip;     // sip.conf
  config users_sip;
  config users_voicemail;
  config voicemail;
};

// Read access for the length of a scope. A thread that already reads, inside a pass, does not
// take the lock again.
class stored_configurations_view {
 public:
  stored_configurations_view();
  ~stored_configurations_view();
  stored_configurations_view(const stored_configurations_view&) = delete;
  stored_configurations_view& operator=(const stored_configurations_view&) = delete;

  const stored_configurations& operator*() const;
  const stored_configurations* operator->() const { return &**this; }

 private:
  bool held_;
};

// Replaces one stored configuration; a missing or invalid one leaves the slot empty and logs
// "<label> settings missing or invalid".
void store_configuration(config stored_configurations::*slot, config loaded, const char* label);

// Empties every slot, at unload.
void stored_configurations_clear();

// The four hooks through which the host hands over its files: load registers them, unload removes
// them and waits for the calls under way.
void phone_users_register_hooks();
void phone_users_unregister_hooks();

// Held by the whole body of a pass, and by readers that need a consistent view of several
// objects: the configuration document and the contact list.
std::mutex& users_cfg_lock();

// What the pass in progress, or the last one, took from the host's files.
std::string phone_users_sip_default_context();

// Checks sip.conf's out-of-call message settings and moves the SIP message routing when its
// context changed.
void process_message_config();

// Reads one ringtone, firmware, alert or multicastpage section.
void phone_small_kind_process_section(const section& section, std::string_view type);

}  // namespace zorbel
