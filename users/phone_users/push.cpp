// Pushes to a phone at its last known address: the reconfigure event, events that a manager
// client asks for, and the manager actions that reconfigure one phone or all. A phone's lock is
// held only while its address is copied; the send takes the session's own.
#include "users/phone_users/push.h"

#include "halvoran/manager.h"
#include "module/phone_message/outgoing.h"
#include "module/phone_message/session.h"
#include "module/res_zorbel_phone.h"
#include "support/manager.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr char reconfigure_event[] = "zorbel.config.update";
constexpr char reconfigure_body[] = "<config></config>";
// An event of this name resets the phone's session instead.
constexpr char reset_event[] = "zorbel.assignment.update";
constexpr char reset_id[] = "bootcReset";
constexpr int session_timeout_error = -398;
// What the manager may ask of the phone configuration.
constexpr int phone_authority = 0x40000000;

struct last_address {
  std::string uri;
  std::string session_id;
};

last_address last_address_of(phone_user& user) {
  const object_lock lock(user);
  return {user.last_uri, user.last_session_id};
}

void action_reconfigure_phone(const manager_call& call) {
  const std::string_view name = call.header("PhoneName");
  if (name.empty()) {
    call.send_error("PhoneName argument is empty.");
    return;
  }
  const ref<phone_user> user = phone_users_container().find(cut(name, max_name));
  if (!user) {
    call.send_error("Could not find user to reconfigure.");
    return;
  }
  if (phone_user_reconfigure(*user) != 0) {
    call.send_error(
        "Phone has not contacted the server.  The server is unaware of the location of this "
        "device and can not reconfigure it at this time.\n");
    return;
  }
  call.send_ack("Reconfigure message successfully sent");
}

void action_reconfigure_all(const manager_call& call) {
  phone_users_reconfigure_all();
  call.send_ack("Reconfigure message successfully sent to all known device locations.");
}

constexpr struct {
  const char* name;
  hlvman_action_fn* handler;
} actions[] = {
    {"ZorbelPhoneReconfigure", manager_action<action_reconfigure_phone>},
    {"ZorbelPhoneReconfigureAll", manager_action<action_reconfigure_all>},
};

}  // namespace

int phone_user_send_reconfigure(const std::string& session_id, const std::string& uri) {
  const ref<phone_msg_session> session = phone_msg_session_find(session_id);
  if (!session) {
    KVEX_LOG("Unable to find session '%s'\n", session_id.c_str());
    return -1;
  }
  phone_msg_outgoing message;
  message.response_uri = uri;
  message.event_name = reconfigure_event;
  message.body = reconfigure_body;
  return phone_msg_outgoing_send(message, session.get()) == 0 ? 0 : -1;
}

int phone_user_reconfigure(phone_user& user) {
  const auto [uri, session_id] = last_address_of(user);
  if (uri.empty()) return -1;
  if (session_id.empty()) {
    KVEX_LOG("Unable to reconfigure '%s': Session is unknown\n", user.name.c_str());
    return -1;
  }
  return phone_user_send_reconfigure(session_id, uri);
}

void phone_users_reconfigure_all() {
  for (const ref<phone_user>& user : phone_users_container().all()) phone_user_reconfigure(*user);
}

int phone_user_send_event(phone_user* user, std::string_view event_name, std::string_view body) {
  if (!user) {
    KVEX_LOG("Unable to send without user\n");
    return -1;
  }
  const auto [uri, session_id] = last_address_of(*user);
  if (uri.empty()) {
    KVEX_LOG("Unable to send event to '%s' with no uri\n", user->name.c_str());
    return -1;
  }
  if (session_id.empty()) {
    KVEX_LOG("Unable to send event to '%s' with no session id\n", user->name.c_str());
    return -1;
  }
  phone_msg_outgoing message;
  message.response_uri = uri;
  if (event_name == reset_event) {
    message.id = reset_id;
    message.error_id = session_timeout_error;
  } else {
    message.event_name = event_name;
  }
  message.body = body;
  const ref<phone_msg_session> session = phone_msg_session_find(session_id);
  if (!session) {
    KVEX_LOG("Unable to send event to '%s' without session\n", user->name.c_str());
    return -1;
  }
  return phone_msg_outgoing_send(message, session.get()) == 0 ? 0 : -1;
}

void phone_user_register_push_actions() {
  for (const auto& action : actions) {
    hlv_manager_register2(action.name, phone_authority, action.handler, phone_module_self());
  }
}

void phone_user_unregister_push_actions() {
  for (const auto& action : actions) hlv_manager_unregister(action.name);
}

}  // namespace zorbel
