#include "module/lifecycle.h"

#include <atomic>
#include <span>

#include "halvoran/module.h"
#include "module/common.h"
#include "module/kvex_registries.h"
#include "module/phone_cli.h"
#include "module/phone_config.h"
#include "module/phone_network_handler2.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

constexpr char log_level_name[] = "KVEX";

hlv_module_info* module_info = nullptr;
std::atomic<bool> module_running = false;

int add_sip_info_sender() {
  phone_registries_add_sip_info_sender();
  return 0;
}

// One part of the module, started in table order and stopped in the reverse order. A part without
// a failure message cannot stop the start.
struct part {
  int (*start)();
  void (*stop)();
  const char* failure;
};

constexpr part parts[] = {
    {load_phone_config, phone_config_unload, "Failed to load phone config\n"},
    {phone_network_handler2_init, phone_network_handler2_destroy, "Failed to load phone message\n"},
    {add_sip_info_sender, phone_registries_remove_sip_info_sender, nullptr},
};

// The host is C: an exception, in practice exhausted memory, fails the one part where it arose, so
// that what started before it is stopped again.
void stop_parts(std::span<const part> started) {
  for (auto each = started.rbegin(); each != started.rend(); ++each) guarded(each->stop);
}

// 0, 1 when the settings are missing or invalid, which declines the module, or -1.
int load_full_components() {
  for (size_t index = 0; index < std::size(parts); ++index) {
    const part& each = parts[index];
    if (guarded_or(-1, each.start) == 0 || !each.failure) continue;
    stop_parts(std::span(parts, index));
    HLV_LOG(HLV_LOG_ERROR, "%s", each.failure);
    return each.start == load_phone_config ? HLV_MODULE_LOAD_DECLINE : HLV_MODULE_LOAD_FAILURE;
  }
  module_running = true;
  return 0;
}

}  // namespace

void phone_module_set_info(hlv_module_info* info) { module_info = info; }

extern "C" hlv_module* phone_module_self(void) { return module_info ? module_info->self : nullptr; }

int load_module() {
  const int level = hlv_logger_register_level(log_level_name);
  if (level < 0) {
    HLV_LOG(HLV_LOG_ERROR, "Failed to register LOG_KVEX_NAME\n");
    return HLV_MODULE_LOAD_DECLINE;
  }
  kvex_log_level = level;
  guarded(phone_cli_register);
  const int result = load_full_components();
  if (result != 0) unload_module();
  return result;
}

int reload() {
  if (!module_running) return load_full_components();
  int result = 0;
  result |= guarded_or(-1, load_phone_config);
  return result;
}

int unload_module() {
  if (module_running.exchange(false)) stop_parts(parts);
  guarded(phone_cli_unregister);
  hlv_logger_unregister_level(log_level_name);
  kvex_log_level = HLV_LOG_NOTICE;
  return 0;
}

}  // namespace zorbel
