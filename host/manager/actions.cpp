// The registered actions, run for clients and for hooks, and the tables of the host's own.
#include <optional>

#include "host/common.h"
#include "host/manager/host_actions.h"
#include "host/manager/manager.h"
#include "host/modules.h"
#include "host/pbx/call_registry.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

struct registered_action {
  hlvman_action_fn* handler;
  hlv_module* module;
};

// The single account may do everything, so an action's authority is kept by no one.
call_registry<registered_action>& actions() {
  static call_registry<registered_action> registered;
  return registered;
}

}  // namespace

manager::action_result manager::run_action(const hlvman_message& message) {
  const std::string_view name = hlvman_get_header(&message, "Action");
  if (name.empty()) return {false, response_block(message, "Error", "Missing action in request")};
  std::optional<action_result> result =
      actions().call(name, [&](const registered_action& action) -> action_result {
        // The host's own actions need no call of a module; a module's is refused once it is
        // unloading.
        const std::optional<module_call> in_module =
            action.module ? std::optional<module_call>(std::in_place, action.module) : std::nullopt;
        if (in_module && !in_module->begun()) {
          return {false, response_block(message, "Error", "Invalid/unknown command")};
        }
        hlvman_session session;
        // The handler's result is not used: a client's session ends only with Logoff.
        action.handler(&session, &message);
        return {true, std::move(session.reply)};
      });
  if (!result) return {false, response_block(message, "Error", "Invalid/unknown command")};
  return std::move(*result);
}

bool manager::register_actions(std::span<const host_action> table) {
  for (size_t index = 0; index < table.size(); ++index) {
    if (hlv_manager_register2(table[index].name, 0, table[index].handler, nullptr) != 0) {
      HLV_LOG(HLV_LOG_ERROR, "Unable to register the manager action %s\n", table[index].name);
      // Only those registered here go again; one that was taken is another's.
      while (index-- > 0) hlv_manager_unregister(table[index].name);
      return false;
    }
  }
  return true;
}

void manager::unregister_actions(std::span<const host_action> table) {
  for (const host_action& each : table) hlv_manager_unregister(each.name);
}

int hlv_manager_register2(const char* name, int, hlvman_action_fn* handler, hlv_module* module) {
  if (!name || !*name || !handler) return -1;
  return guarded_or(-1, [&] { return actions().add(name, {handler, module}) ? 0 : -1; });
}

int hlv_manager_unregister(const char* name) { return actions().remove(or_empty(name)) ? 0 : -1; }

int hlv_hook_send_action(const hlv_manager_hook* hook, const char* text) {
  if (!hook || !hook->helper || !text) return -1;
  return guarded_or(-1, [&] {
    const hlvman_message message = manager::parse_message(text);
    const manager::action_result result = manager::run_action(message);
    // One block at a time, each with its closing blank line, named by its Event header or, for a
    // response, by the action.
    std::string_view rest = result.reply;
    while (!rest.empty()) {
      const size_t end = rest.find("\r\n\r\n");
      const std::string block(rest.substr(0, end == rest.npos ? rest.npos : end + 4));
      rest.remove_prefix(block.size());
      const hlvman_message parsed = manager::parse_message(block);
      const char* const event = hlvman_get_header(&parsed, "Event");
      hook->helper(0, *event ? event : hlvman_get_header(&message, "Action"), block.c_str());
    }
    return result.ran ? 0 : -1;
  });
}
