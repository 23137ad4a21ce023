// The companion's module record, and its load and unload: every registration that plugs it into the
// host's PJSIP stack and into the phone module, made in table order and removed by one cleanup.
//
// The host calls load and unload on its module-loading thread. The phone module's exports are
// resolved when the host opens this library, which it does only after the phone module.
#include <iterator>

#include "halvoran/config.h"
#include "halvoran/module.h"
#include "halvoran/res_pjsip.h"
#include "halvoran/sorcery.h"
#include "pjsip/common.h"
#include "pjsip/endpoint.h"
#include "pjsip/info.h"
#include "pjsip/lines.h"
#include "support/config.h"

namespace companion {
namespace {

struct observed_type {
  const char* type;
  const hlv_sorcery_observer* observer;
};

// In the order added; they are removed in another.
constexpr observed_type endpoint_type = {"endpoint", &endpoint_observer};
constexpr observed_type contact_type = {"contact", &contact_observer};
constexpr observed_type aor_type = {"aor", &aor_observer};
constexpr observed_type auth_type = {"auth", &auth_observer};

template <const observed_type& Observed>
bool add_observer() {
  return hlv_sorcery_observer_add(hlv_sip_get_sorcery(), Observed.type, Observed.observer) == 0;
}

template <const observed_type& Observed>
void remove_observer() {
  hlv_sorcery_observer_remove(hlv_sip_get_sorcery(), Observed.type, Observed.observer);
}

bool register_identifier() {
  return hlv_sip_register_endpoint_identifier(&endpoint_identifier) == 0;
}

// Until the phone module has read its settings once, the endpoint keeps the host's default
// context; a missing or malformed file is the phone module's to report.
bool apply_settings() {
  const config settings =
      config::load(phone_config_file, companion_module_name, HLV_CONFIG_NOCACHE);
  if (settings) set_endpoint_context(settings);
  return true;
}

bool register_hook() {
  return hlv_config_hook_register(config_hook_name, phone_config_file, phone_module_name,
                                  pjsip_config_hook_cb) == 0;
}

bool register_config_handler() { return kvex_register_config_handler(&lines_config_handler) == 0; }
bool register_info_handler() { return kvex_register_info_handler(&pjsip_info_handler) == 0; }
bool register_predicate() {
  return kvex_register_pjsip_endpoint_is_zphone(pjsip_endpoint_is_zphone) == 0;
}

struct load_step {
  bool (*run)();
  int level;
  const char* failure;
};

constexpr load_step load_steps[] = {
    {register_identifier, HLV_LOG_ERROR, "Unable to register endpoint identifier for KVEX\n"},
    {apply_settings, HLV_LOG_ERROR, nullptr},
    {register_hook, HLV_LOG_ERROR, "Unable to register hook for pjsip KVEX\n"},
    {add_observer<endpoint_type>, HLV_LOG_WARNING, "Unable to add pjsip endpoint observer\n"},
    {add_observer<contact_type>, HLV_LOG_WARNING, "Unable to add pjsip contact observer\n"},
    {add_observer<aor_type>, HLV_LOG_WARNING, "Unable to add pjsip aor observer\n"},
    {add_observer<auth_type>, HLV_LOG_WARNING, "Unable to add pjsip auth observer\n"},
    {register_config_handler, HLV_LOG_WARNING, "Unable to register pjsip configuration handler\n"},
    {register_info_handler, HLV_LOG_WARNING, "Unable to register pjsip info handler\n"},
    {register_predicate, HLV_LOG_WARNING, "Unable to register PJSIP endpoint is zphone function\n"},
};

void unregister_config_handler() { kvex_unregister_config_handler(&lines_config_handler); }
void unregister_info_handler() { kvex_unregister_info_handler(&pjsip_info_handler); }
void unregister_hook() { hlv_config_hook_unregister(config_hook_name); }
void unregister_identifier() { hlv_sip_unregister_endpoint_identifier(&endpoint_identifier); }

// The phone module's records go first, so that no pass or send reaches code that is going away.
// Each step is harmless for a registration that was never made.
constexpr void (*cleanup_steps[])() = {
    unregister_config_handler,
    unregister_info_handler,
    remove_observer<auth_type>,
    remove_observer<contact_type>,
    remove_observer<aor_type>,
    remove_observer<endpoint_type>,
    kvex_unregister_pjsip_endpoint_is_zphone,
    unregister_hook,
    unregister_identifier,
    endpoint_release,
};

int cleanup_module(int result) {
  for (void (*step)() : cleanup_steps) guarded(step);
  return result;
}

int load_module() {
  if (!hlv_module_check("res_pjsip.so") || !hlv_sip_get_pjsip_endpoint()) {
    return HLV_MODULE_LOAD_DECLINE;
  }
  if (!guarded_or(false, endpoint_create)) {
    HLV_LOG(HLV_LOG_ERROR, "Unable to create pjsip endpoint for KVEX\n");
    return HLV_MODULE_LOAD_FAILURE;
  }
  for (const load_step& step : load_steps) {
    if (guarded_or(false, step.run) || !step.failure) continue;
    HLV_LOG(step.level, "%s", step.failure);
    return cleanup_module(HLV_MODULE_LOAD_FAILURE);
  }
  // The lines take the stack's data at once, not at the phone module's next pass.
  phone_users_process_phone_config("identifier load");
  return HLV_MODULE_LOAD_SUCCESS;
}

int unload_module() { return cleanup_module(0); }

hlv_module_info companion_module = {
    .self = nullptr,
    .load = load_module,
    .reload = nullptr,
    .unload = unload_module,
    .name = companion_module_name,
    .description = "KVEX PJSIP Support",
    .key = HALVORAN_MODULE_KEY,
    .flags = HLV_MODFLAG_GLOBAL_SYMBOLS | HLV_MODFLAG_LOAD_ORDER,
    .load_priority = 128,
    .support_level = HLV_MODULE_SUPPORT_EXTENDED,
};

[[gnu::constructor]] void register_module() { hlv_module_register(&companion_module); }

}  // namespace
}  // namespace companion
