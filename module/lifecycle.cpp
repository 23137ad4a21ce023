#include "module/lifecycle.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>

// The life cycle starts every part of the module, against the usual direction of includes.
#include "api/phone_apps.h"
#include "api/phone_avahi.h"
#include "api/phone_hmi.h"
#include "api/phone_method.h"
#include "api/phone_method_internal_api/methods.h"
#include "halvoran/module.h"
#include "halvoran/options.h"
#include "module/common.h"
#include "module/kvex_registries.h"
#include "module/phone_auth.h"
#include "module/phone_cli.h"
#include "module/phone_config.h"
#include "module/phone_message/layer.h"
#include "module/phone_message/transaction.h"
#include "module/phone_network_handler2.h"
#include "module/phone_request/dispatch.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"
#include "support/thread.h"
#include "users/phone_firmware.h"
#include "users/phone_translation.h"

namespace zorbel {
namespace {

constexpr char log_level_name[] = "KVEX";

hlv_module_info* module_info = nullptr;
std::atomic<bool> module_running = false;

// The module's reading thread: once the host has booted, every request that completes goes to the
// dispatcher. It ends when told to, at the latest after its current wait.
std::mutex main_state_lock;
std::condition_variable main_state_changed;
bool main_stopping = false;

// True when the thread is to end; waits at most `limit` for that.
bool main_stop_within(std::chrono::milliseconds limit) {
  std::unique_lock lock(main_state_lock);
  return main_state_changed.wait_for(lock, limit, [] { return main_stopping; });
}

bool main_stop_requested() { return main_stop_within(std::chrono::milliseconds(0)); }

void phone_main() {
  // Messages that arrive meanwhile wait in the read queue.
  while (!(hlv_options() & HLV_OPT_FULLY_BOOTED)) {
    if (main_stop_within(std::chrono::seconds(1))) return;
  }
  if (hlv_verbose_level() > 1) KVEX_LOG("Zorbel Phone Module Started\n");
  while (!main_stop_requested()) {
    guarded([] {
      if (const ref<phone_msg_transaction> transaction = phone_msg_read(10000)) {
        handle_incoming(transaction);
      }
    });
  }
}

std::recursive_mutex threadlock;
background_thread main_thread(phone_main);

int start_kvex_thread() {
  const std::scoped_lock lock(threadlock);
  {
    const std::scoped_lock state(main_state_lock);
    main_stopping = false;
  }
  if (main_thread.start() == 0) return 0;
  KVEX_LOG("Unable to start phone_main() thread\n");
  return -1;
}

void stop_kvex_thread() {
  const std::scoped_lock lock(threadlock);
  {
    const std::scoped_lock state(main_state_lock);
    main_stopping = true;
  }
  main_state_changed.notify_all();
  phone_network_handler2_wake();
  main_thread.join();
}

int create_transaction_pool() {
  const auto settings = phone_config_get();
  return phone_request_threadpools_create(settings->transaction_initial_threads,
                                          settings->transaction_max_threads);
}

int add_sip_info_sender() {
  phone_registries_add_sip_info_sender();
  return 0;
}

int load_methods() {
  phone_method_internal_load();
  phone_method_internal_load_tests();
  phone_users_load_tests();
  return 0;
}

void unload_methods() {
  phone_users_unload_tests();
  phone_method_internal_unload_tests();
  phone_method_internal_cleanup();
}

int register_actions() {
  phone_hmi_register_actions(phone_module_self());
  return 0;
}

void nothing() {}

// The announcement never stops the start.
int start_avahi() {
  avahi_start();
  return 0;
}

int load_translation() { return phone_translation_load(phone_config_file); }
void unload_translation() { phone_translation_unload(); }
int load_users() { return phone_users_load(phone_config_file); }
void unload_users() { phone_users_unload(); }
void unload_firmware() { firmwares_unload(); }
void unload_apps() { phone_apps_unload(); }

// One part of the module, started in table order and stopped in the reverse order. A part without
// a failure message cannot stop the start.
//
// The stop order decides the places of the app-server parts: the queued requests go last, with
// their answers unsent; the scheduler goes right after the pool and the announcement, so that no
// request expires while the rest stops; the manager actions go before the methods and the registry
// that they use.
struct part {
  int (*start)();
  void (*stop)();
  const char* failure;
  bool failure_is_the_modules = false;  // Logged at the module's own level, not the host's error.
};

constexpr part parts[] = {
    {phone_hmi_queued_msg_container_initialize, phone_hmi_queued_msg_container_dispose,
     "Failed to initialize hmi queued message container\n"},
    {load_phone_config, phone_config_unload, "Failed to load phone config\n"},
    {phone_apps_load, unload_apps, "Failed to load phone apps\n"},
    {phone_request_load, nothing, "Failed to load phone request\n"},
    {phone_auth_init, phone_auth_unload, "Failed to load auth handlers\n"},
    {phone_msg_load, phone_msg_unload, "Failed to load phone message\n"},
    {load_translation, unload_translation, "Failed to load phone translation\n"},
    {load_users, unload_users, "Failed to load phone users config\n"},
    {firmwares_load, unload_firmware, "Failed to load phone firmware\n"},
    {phone_method_load, phone_method_unload, "Failed to load phone method\n"},
    {add_sip_info_sender, phone_registries_remove_sip_info_sender, nullptr},
    {load_methods, unload_methods, nullptr},
    {register_actions, phone_hmi_unregister_actions, nullptr},
    {phone_hmi_sched_init, phone_hmi_sched_destroy, "Failed to create hmi schedule context\n"},
    {start_avahi, avahi_stop, nullptr},
    {create_transaction_pool, phone_request_threadpools_shutdown,
     "Unable to initialize transaction thread pool.\n", true},
    {start_kvex_thread, stop_kvex_thread, "Failed to start KVEX thread\n"},
};

// The host is C: an exception, in practice exhausted memory, fails the one part where it arose, so
// that what started before it is stopped again.
void stop_parts(std::span<const part> started) {
  for (size_t index = started.size(); index > 0; --index) guarded(started[index - 1].stop);
}

// 0, 1 when the settings are missing or invalid, which declines the module, or -1.
int load_full_components() {
  for (size_t index = 0; index < std::size(parts); ++index) {
    const part& each = parts[index];
    if (guarded_or(-1, each.start) == 0 || !each.failure) continue;
    stop_parts(std::span(parts, index));
    if (each.failure_is_the_modules) {
      KVEX_LOG("%s", each.failure);
    } else {
      HLV_LOG(HLV_LOG_ERROR, "%s", each.failure);
    }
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
  result |= guarded_or(-1, [] { return phone_translation_reload(phone_config_file); });
  result |= guarded_or(-1, [] { return phone_users_reload(phone_config_file); });
  result |= phone_msg_reload();
  result |= guarded_or(-1, firmwares_reload);
  guarded(avahi_reload);
  guarded_or(-1, start_kvex_thread);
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
