// The frame of the built-in methods: the table of methods, registered in table order, and the
// resources that they share, each started by one load step with its undo.
#include "api/phone_method_internal_api/bridge.h"
#include "api/phone_method_internal_api/methods.h"
#include "api/phone_method_internal_api/parked_calls.h"
#include "api/phone_method_internal_api/voicemail.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

struct phone_method_internal_entry {
  const char* name;
  phone_method_xml_handler xml_handler;
  phone_method_json_handler json_handler;
};

constexpr phone_method_internal_entry methods[] = {
    {"vimbrel.users.presence.getInfo", nullptr, handle_request_json_presence_getinfo},
    {"vimbrel.users.presence.update", nullptr, handle_request_json_presence_update},
    {"vimbrel.users.presence.options.getList", nullptr,
     handle_request_json_presence_options_getlist},
    {"vimbrel.users.parkingLots.getList", nullptr, handle_request_json_parkinglots_getlist},
    {"vimbrel.users.voicemail.getList", nullptr, handle_request_json_vm_getlist},
    {"vimbrel.users.voicemail.getFolderList", nullptr, handle_request_json_vm_getfolderlist},
    {"vimbrel.users.voicemail.move", nullptr, handle_request_json_vm_move},
    {"vimbrel.users.voicemail.remove", nullptr, handle_request_json_vm_remove},
    {"vimbrel.users.voicemail.forward", nullptr, handle_request_json_vm_forward},
    {"vimbrel.users.voicemail.markRead", nullptr, handle_request_json_vm_markread},
    {"vimbrel.users.voicemail.markUnread", nullptr, handle_request_json_vm_markunread},
    {"vimbrel.users.voicemail.play", nullptr, handle_request_json_vm_play},
    {"vimbrel.users.currentCalls.startRecording", handle_request_xml_recording_start,
     handle_request_json_recording_start},
    {"vimbrel.users.currentCalls.stopRecording", handle_request_xml_recording_stop,
     handle_request_json_recording_stop},
    {"vimbrel.users.callQueues.getList", nullptr, handle_request_json_queue_getlist},
    {"vimbrel.users.callQueues.getTodaysStatus", nullptr,
     handle_request_json_queue_gettodaysstatus},
    {"vimbrel.users.callQueues.login", nullptr, handle_request_json_queue_login},
    {"vimbrel.users.callQueues.logout", nullptr, handle_request_json_queue_logout},
    {"vimbrel.users.callQueues.pause", nullptr, handle_request_json_queue_pause},
    {"vimbrel.users.callQueues.resume", nullptr, handle_request_json_queue_resume},
    {"vimbrel.users.phonebooks.entries.add", nullptr, handle_request_json_phonebook_entries_add},
    {"test.kvex.api.echo", nullptr, handle_request_json_echo},
};

// A resource of the methods: started in table order, stopped in the reverse order.
struct load_step {
  int (*load)();
  void (*unload)();
};

constexpr load_step steps[] = {
    {hmihook_load, hmihook_unload},
    {vm_phone_user_trackers_create, vm_phone_user_trackers_release},
    {parked_call_route_start, parked_call_route_stop},
};

void unload_steps(size_t started) {
  while (started > 0) guarded(steps[--started].unload);
}

}  // namespace

int phone_method_internal_load() {
  for (size_t index = 0; index < std::size(steps); ++index) {
    if (guarded_or(-1, steps[index].load) != 0) {
      unload_steps(index);
      return -1;
    }
  }
  // A name that cannot be registered is only missing from the API.
  for (const auto& method : methods) {
    if (method.xml_handler) {
      __phone_method_register(phone_method_kind::xml, method.xml_handler, method.name);
    }
    if (method.json_handler) {
      __phone_method_register(phone_method_kind::json, method.json_handler, method.name);
    }
  }
  return 0;
}

int phone_method_internal_cleanup() {
  for (const auto& method : methods) {
    if (method.xml_handler) __phone_method_unregister(phone_method_kind::xml, method.name);
    if (method.json_handler) __phone_method_unregister(phone_method_kind::json, method.name);
  }
  unload_steps(std::size(steps));
  return 0;
}

int phone_method_internal_load_tests() { return 0; }

int phone_method_internal_unload_tests() { return 0; }

}  // namespace zorbel
