// The stored configurations, the hooks that replace them when the host reads its files, and the
// out-of-call message settings of sip.conf.
#include <shared_mutex>

#include "halvoran/config.h"
#include "module/phone_config.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"
#include "users/phone_users/pass.h"

namespace zorbel {
namespace {

std::shared_mutex config_lock;
stored_configurations stored;
// How many views this thread holds: a pass reads throughout, and what it calls reads again.
thread_local int views_held = 0;

struct hook {
  const char* name;
  const char* file;
  const char* module;
  config stored_configurations::*slot;
  const char* label;
};

constexpr hook hooks[] = {
    {"zorbel_phones_sip", "sip.conf", "chan_sip", &stored_configurations::sip, "SIP"},
    {"zorbel_phones_users_sip", "users.conf", "chan_sip", &stored_configurations::users_sip,
     "User SIP"},
    {"zorbel_phones_voicemail", "voicemail.conf", "app_voicemail",
     &stored_configurations::voicemail, "Voicemail"},
    {"zorbel_phones_users_voicemail", "users.conf", "app_voicemail",
     &stored_configurations::users_voicemail, "User voicemail"},
};

// Keeps the delivered copy, then rebuilds from it.
template <size_t Row>
int on_delivery(hlv_config* delivered) {
  config owned(delivered);
  guarded([&] {
    const hook& row = hooks[Row];
    store_configuration(row.slot, std::move(owned), row.label);
    phone_users_process_phone_config(row.label);
    if (row.slot == &stored_configurations::sip) process_message_config();
  });
  return 0;
}

constexpr int (*callbacks[])(hlv_config*) = {on_delivery<0>, on_delivery<1>, on_delivery<2>,
                                             on_delivery<3>};
static_assert(std::size(callbacks) == std::size(hooks));

struct message_settings {
  std::string context;
  bool accepted = false;
  bool unauthenticated = false;
};

// The last non-empty context and the last of each switch win.
message_settings read_message_settings(const section& general) {
  message_settings settings;
  for (const hlv_variable& variable : general.variables()) {
    if (iequals(variable.name, "outofcall_message_context")) {
      if (*variable.value) settings.context = cut(variable.value, 79);
    } else if (iequals(variable.name, "accept_outofcall_message")) {
      settings.accepted = hlv_true(variable.value);
    } else if (iequals(variable.name, "auth_message_requests")) {
      settings.unauthenticated = hlv_false(variable.value);
    }
  }
  return settings;
}

}  // namespace

stored_configurations_view::stored_configurations_view() : held_(views_held == 0) {
  if (held_) config_lock.lock_shared();
  ++views_held;
}

stored_configurations_view::~stored_configurations_view() {
  --views_held;
  if (held_) config_lock.unlock_shared();
}

const stored_configurations& stored_configurations_view::operator*() const { return stored; }

void store_configuration(config stored_configurations::*slot, config loaded, const char* label) {
  if (!loaded) {
    KVEX_LOG("%s settings missing or invalid\n", label);
    loaded = config();
  }
  const std::unique_lock lock(config_lock);
  stored.*slot = std::move(loaded);
}

void stored_configurations_clear() {
  const std::unique_lock lock(config_lock);
  stored = stored_configurations();
}

void phone_users_register_hooks() {
  for (size_t row = 0; row < std::size(hooks); ++row) {
    hlv_config_hook_register(hooks[row].name, hooks[row].file, hooks[row].module, callbacks[row]);
  }
}

void phone_users_unregister_hooks() {
  for (const hook& row : hooks) hlv_config_hook_unregister(row.name);
}

void process_message_config() {
  std::string context;
  {
    const stored_configurations_view view;
    if (!view->sip) return;
    if (const std::optional<section> general = view->sip.find("general")) {
      const message_settings settings = read_message_settings(*general);
      if (settings.context.empty()) {
        KVEX_LOG(
            "outofcall_message_context must be configured in sip.conf for res_zorbel_phone to "
            "function properly.\n");
      }
      if (!settings.accepted) {
        KVEX_LOG(
            "accept_outofcall_message must be enabled in sip.conf for res_zorbel_phone to "
            "function properly\n");
      }
      if (!settings.unauthenticated) {
        KVEX_LOG(
            "auth_message_requests must be disabled in sip.conf for res_zorbel_phone to function "
            "properly\n");
      }
      context = settings.context;
    }
  }
  // Moving the routing takes the settings' lock; no object lock is held here.
  if (context != phone_config_sip_message_context()) phone_config_set_sip_message_context(context);
}

}  // namespace zorbel
