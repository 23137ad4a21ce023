#include "module/phone_request/listing.h"

#include <optional>

#include "halvoran/utils.h"
#include "module/common.h"
#include "module/phone_message/layer.h"
#include "module/phone_message/session.h"
#include "module/res_zorbel_phone.h"
#include "support/cli.h"
#include "support/manager.h"
// The listing names the phone of each session, against the usual direction of includes.
#include "users/phone_users/token.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// An ActionID line, "ActionID: " and CR LF included, is at most this long in list events.
constexpr size_t max_action_id_line = 79;

// What a listing shows of a session, copied under its lock.
struct session_view {
  std::string id;
  long alive = 0;
  long idle = 0;
  std::string contact;
  std::string response_uri;
  bool authenticated = false;
  bool inactive = false;
  bool configured = false;
  std::string mac;
  std::string user_agent;
};

session_view view_of(const phone_msg_session& session, time_t now) {
  const object_lock lock(session);
  return {.id = session.id,
          .alive = static_cast<long>(now - session.created),
          .idle = static_cast<long>(now - session.last_activity),
          .contact = session.contact,
          .response_uri = session.response_uri,
          .authenticated = session.authenticated,
          .inactive = session.inactive,
          .configured = session.configured,
          .mac = session.mac,
          .user_agent = session.user_agent};
}

std::vector<session_view> views() {
  const time_t now = hlv_tvnow().tv_sec;
  std::vector<session_view> listed;
  for (const auto& session : phone_msg_sessions()) listed.push_back(view_of(*session, now));
  return listed;
}

void handle_cli_show_sessions(cli_call& call) {
  const auto yes_no = [](bool flag) { return flag ? "Yes" : "No"; };
  const std::vector<session_view> listed = views();
  call.print("---- Zorbel Phone Module Active Sessions ---- \n");
  for (const session_view& session : listed) {
    call.print(
        "SessionID:%-20s SecondsAlive:%-7ld SecondsLastActivity:%-7ld URI:%-28s Auth:%-3s "
        "Inactive:%-3s Configured: %-3s MAC:%s\n",
        session.id.c_str(), session.alive, session.idle,
        non_empty_or(session.response_uri, "NONE").c_str(), yes_no(session.authenticated),
        yes_no(session.inactive), yes_no(session.configured),
        non_empty_or(session.mac, "NONE").c_str());
  }
  call.print("--- Total active sessions:%d ---\n", static_cast<int>(listed.size()));
}

// The phone that last took a token from this session's MAC, and where pushes to it go.
void add_token_owner(manager_block& block, const session_view& session) {
  if (session.mac.empty()) return;
  const ref<phone_user> user = phone_user_for_last_token_mac(session.mac);
  if (!user) return;
  std::string uri;
  {
    const object_lock lock(*user);
    uri = user->last_uri;
  }
  block.add("Username", user->name).add("TokenURI", uri);
}

}  // namespace

void action_kvex_show_phones(const manager_call& call) {
  constexpr size_t framing = std::char_traits<char>::length("ActionID: \r\n");
  const std::string_view action_id =
      std::string_view(call.header("ActionID")).substr(0, max_action_id_line - framing);
  const auto flag = [](bool set) { return set ? "1" : "0"; };
  call.start_list("KVEX phone list will follow");
  const std::vector<session_view> listed = views();
  for (const session_view& session : listed) {
    manager_block block;
    block.add("Event", "KVEXShowPhonesList")
        .add_unless_empty("ActionID", action_id)
        .add("SessionID", session.id)
        .add("SecondsAlive", session.alive)
        .add("SecondsLastActivity", session.idle)
        .add("Contact", session.contact)
        .add("URI", session.response_uri)
        .add("Auth", flag(session.authenticated))
        .add("Inactive", flag(session.inactive))
        .add("Configured", flag(session.configured))
        .add("MAC", session.mac)
        .add("UserAgent", session.user_agent);
    add_token_owner(block, session);
    call.send(block);
  }
  call.complete_list("KVEXShowPhonesComplete", listed.size());
}

namespace {

constexpr cli_command commands[] = {
    {"zorbel_phones show sessions", "Usage zorbel_phones show sessions\n",
     handle_cli_show_sessions},
};

std::optional<cli_table> registered;

}  // namespace

void phone_msg_listing_register_cli() { registered.emplace(commands, phone_module_self()); }

void phone_msg_listing_unregister_cli() { registered.reset(); }

}  // namespace zorbel
