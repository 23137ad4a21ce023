// The built-in methods of the app-server API, registered by the method frame. Each is a
// phone_method_xml_handler or phone_method_json_handler; they run on the transaction pool, several
// at once.
#pragma once

#include <string>

#include "api/phone_method.h"
#include "halvoran/parking.h"
#include "users/phone_users/user.h"

namespace zorbel {

// Registers the built-in methods and the module's topic for parked calls. 0, or -1 with nothing
// left behind.
int phone_method_internal_load();
// Removes them. 0.
int phone_method_internal_cleanup();
// Hooks for tests in a production host; they do nothing. 0.
int phone_method_internal_load_tests();
int phone_method_internal_unload_tests();

#define ZORBEL_JSON_METHOD(name)                                            \
  int name(phone_user& user, const json& parameters, std::string& response, \
           const std::string& method)
#define ZORBEL_XML_METHOD(name)                                               \
  int name(phone_user& user, hlv_xml_node* parameters, std::string& response, \
           const std::string& method)

// Presence, parking and phonebook.
ZORBEL_JSON_METHOD(handle_request_json_presence_getinfo);
ZORBEL_JSON_METHOD(handle_request_json_presence_update);
ZORBEL_JSON_METHOD(handle_request_json_presence_options_getlist);
ZORBEL_JSON_METHOD(handle_request_json_parkinglots_getlist);
ZORBEL_JSON_METHOD(handle_request_json_phonebook_entries_add);

// Voicemail.
ZORBEL_JSON_METHOD(handle_request_json_vm_getlist);
ZORBEL_JSON_METHOD(handle_request_json_vm_getfolderlist);
ZORBEL_JSON_METHOD(handle_request_json_vm_move);
ZORBEL_JSON_METHOD(handle_request_json_vm_remove);
ZORBEL_JSON_METHOD(handle_request_json_vm_forward);
ZORBEL_JSON_METHOD(handle_request_json_vm_markread);
ZORBEL_JSON_METHOD(handle_request_json_vm_markunread);
ZORBEL_JSON_METHOD(handle_request_json_vm_play);

// Recording of a current call.
ZORBEL_XML_METHOD(handle_request_xml_recording_start);
ZORBEL_JSON_METHOD(handle_request_json_recording_start);
ZORBEL_XML_METHOD(handle_request_xml_recording_stop);
ZORBEL_JSON_METHOD(handle_request_json_recording_stop);

// Call queues.
ZORBEL_JSON_METHOD(handle_request_json_queue_getlist);
ZORBEL_JSON_METHOD(handle_request_json_queue_gettodaysstatus);
ZORBEL_JSON_METHOD(handle_request_json_queue_login);
ZORBEL_JSON_METHOD(handle_request_json_queue_logout);
ZORBEL_JSON_METHOD(handle_request_json_queue_pause);
ZORBEL_JSON_METHOD(handle_request_json_queue_resume);

// "test.kvex.api.echo": answers the parameters as its result.
ZORBEL_JSON_METHOD(handle_request_json_echo);

#undef ZORBEL_JSON_METHOD
#undef ZORBEL_XML_METHOD

// Tells the phone that parked a call which space the call went to. On the router's thread.
void handle_parked_call_message(const hlv_parked_call_payload& parked);

// 1 when `user` may see the calls parked in `lot`.
int user_can_read_parkinglot(phone_user& user, std::string_view lot);

}  // namespace zorbel
