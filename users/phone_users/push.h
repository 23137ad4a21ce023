// Pushes to phones: "fetch your configuration again", and events that a manager client asks the
// module to deliver, sent to the phone's last known address on its session. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace zorbel {

struct phone_user;

// 0 when the message was sent; -1 when the session is unknown or the send failed.
int phone_user_send_reconfigure(const std::string& session_id, const std::string& uri);
// -1 also when the phone has no last URI or session.
int phone_user_reconfigure(phone_user& user);
// Reconfigures every phone that can be reached; the others are passed over.
void phone_users_reconfigure_all();
// 0 when the event was sent; -1 when the phone has no last address or session, or the send
// failed. "zorbel.assignment.update" resets the phone's session instead.
int phone_user_send_event(phone_user* user, std::string_view event_name, std::string_view body);

// The manager actions ZorbelPhoneReconfigure and ZorbelPhoneReconfigureAll.
void phone_user_register_push_actions();
void phone_user_unregister_push_actions();

}  // namespace zorbel
