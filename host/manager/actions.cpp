// The registered actions, run for clients and for hooks.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "host/common.h"
#include "host/manager/manager.h"
#include "host/modules.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

struct action {
  std::string name;
  hlvman_action_fn* handler;
  hlv_module* module;

  std::mutex lock;
  std::condition_variable idle;
  int calls = 0;  // Under way, which hlv_manager_unregister waits for.
};

// The single account may do everything, so an action's authority is kept by no one.
struct registry {
  std::mutex lock;
  name_map<std::shared_ptr<action>> actions;
};

registry& actions() {
  static registry registered;
  return registered;
}

// Counts one call for as long as it lives.
class call {
 public:
  explicit call(std::shared_ptr<action> called) : action_(std::move(called)) {
    const std::scoped_lock lock(action_->lock);
    ++action_->calls;
  }
  call(const call&) = delete;
  call& operator=(const call&) = delete;
  ~call() {
    const std::scoped_lock lock(action_->lock);
    if (--action_->calls == 0) action_->idle.notify_all();
  }

  const action& called() const { return *action_; }

 private:
  std::shared_ptr<action> action_;
};

// The call counts from under the registry's lock, so that an unregister that follows waits for it.
std::optional<call> begin_call(std::string_view name) {
  registry& registered = actions();
  const std::scoped_lock lock(registered.lock);
  const auto found = registered.actions.find(name);
  if (found == registered.actions.end()) return std::nullopt;
  return std::optional<call>(std::in_place, found->second);
}

}  // namespace

manager::action_result manager::run_action(const hlvman_message& message) {
  const std::string_view name = hlvman_get_header(&message, "Action");
  if (name.empty()) return {false, response_block(message, "Error", "Missing action in request")};
  const std::optional<call> running = begin_call(name);
  if (!running) return {false, response_block(message, "Error", "Invalid/unknown command")};
  // The host's own actions need no call of a module; a module's is refused once it is unloading.
  const std::optional<module_call> in_module =
      running->called().module ? std::optional<module_call>(std::in_place, running->called().module)
                               : std::nullopt;
  if (in_module && !in_module->begun()) {
    return {false, response_block(message, "Error", "Invalid/unknown command")};
  }
  hlvman_session session;
  // The handler's result is not used: a client's session ends only with Logoff.
  running->called().handler(&session, &message);
  return {true, std::move(session.reply)};
}

int hlv_manager_register2(const char* name, int, hlvman_action_fn* handler, hlv_module* module) {
  if (!name || !*name || !handler) return -1;
  return guarded_or(-1, [&] {
    auto added = std::make_shared<action>();
    added->name = name;
    added->handler = handler;
    added->module = module;
    registry& registered = actions();
    const std::scoped_lock lock(registered.lock);
    return registered.actions.emplace(name, std::move(added)).second ? 0 : -1;
  });
}

int hlv_manager_unregister(const char* name) {
  std::shared_ptr<action> removed;
  {
    registry& registered = actions();
    const std::scoped_lock lock(registered.lock);
    const auto found = registered.actions.find(or_empty(name));
    if (found == registered.actions.end()) return -1;
    removed = std::move(found->second);
    registered.actions.erase(found);
  }
  std::unique_lock lock(removed->lock);
  removed->idle.wait(lock, [&] { return removed->calls == 0; });
  return 0;
}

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
