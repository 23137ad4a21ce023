// The call queue methods by which a phone changes its agent state: login, logout, pause and
// resume, in one of its queues or in all of them. Transaction pool threads.
#include <optional>
#include <string>

#include "api/phone_method_internal_api/bridge.h"
#include "api/phone_method_internal_api/method_steps.h"
#include "api/phone_method_internal_api/methods.h"
#include "api/phone_method_internal_api/queue_status.h"
#include "api/phone_request_halvoran/responses.h"
#include "support/manager.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// What the actions of one request came to. A request that ran actions of which none succeeded
// failed; one that had nothing to do did not.
class outcome {
 public:
  void add(const char* action, bool succeeded) {
    ran_ = true;
    succeeded_ = succeeded_ || succeeded;
    if (!succeeded) failed_ = action;
  }
  bool failed() const { return ran_ && !succeeded_; }
  // The action that failed last.
  const char* failed_action() const { return failed_; }

 private:
  bool ran_ = false;
  bool succeeded_ = false;
  const char* failed_ = "";
};

// What one action came to. Only a reply that refused it is logged: an action that gave no output
// failed too, but said nothing.
struct action_result {
  bool succeeded;
  bool refused;
};

action_result run(const manager_block& action) {
  const std::optional<hmihook_reply> reply = hmihook_action(action.lines());
  const bool succeeded = hmihook_succeeded(reply);
  return {succeeded, reply && !succeeded};
}

// Has the dialplan log the phone in or out: its extension does whatever this office does for that.
action_result originate(phone_user& user, const std::string& exten) {
  manager_block action;
  action.add("Action", "Originate")
      .add("CallerID", "<" + phone_user_get_primary_line_name(user) + ">")
      .add("Channel", "Local/" + exten)
      .add("Application", "Wait")
      .add("Data", "30")
      .add("Async", "true");
  return run(action);
}

action_result queue_add(const phone_application_queue& application) {
  manager_block action;
  action.add("Action", "QueueAdd")
      .add("Queue", application.queue)
      .add("MemberName", application.membername)
      .add("Interface", application.location);
  return run(action);
}

action_result queue_remove(const phone_application_queue& application) {
  manager_block action;
  action.add("Action", "QueueRemove")
      .add("Queue", application.queue)
      .add("Interface", application.location);
  return run(action);
}

// The reason is the phone's text: the block keeps it to one header.
action_result queue_pause(const phone_application_queue& application, bool paused,
                          std::string_view reason) {
  manager_block action;
  action.add("Action", "QueuePause")
      .add("Queue", application.queue)
      .add("Interface", application.location)
      .add("Paused", paused ? 1 : 0)
      .add_unless_empty("Reason", reason);
  return run(action);
}

// Pauses or resumes the phone in each queue that `name` selects, whether or not the queue lists
// it as a member.
outcome queue_pause_member(phone_user& user, std::string_view name, bool paused,
                           std::string_view reason) {
  outcome result;
  for (const phone_application_queue& application : phone_queue_applications(user)) {
    if (!queue_selected(application, name)) continue;
    const action_result done = queue_pause(application, paused, reason);
    if (done.refused) {
      KVEX_LOG("Failed to pause queue member %s on queue %s", application.location.c_str(),
               application.queue.c_str());
    }
    result.add("queue_pause_member", done.succeeded);
  }
  return result;
}

int answer(const outcome& result, std::string& response, const std::string& method) {
  if (result.failed()) {
    return answer_error(response, method, request_parse_error, result.failed_action());
  }
  create_success_response_json(response, method);
  return 0;
}

constexpr const char* queue_parameters[] = {"account_id", "call_queue_account_id"};

// Login and logout: the queues that `name` selects and in which the phone is an agent, and the
// phone's member in each as QueueStatus sees it now.
template <class Change>
int change_membership(phone_user& user, const json& parameters, std::string& response,
                      const std::string& method, Change change) {
  const auto given = required_texts(parameters, queue_parameters, response, method);
  if (!given) return -1;
  const auto queues = queues_get_status();
  if (!queues) return answer_error(response, method, request_parse_error, "queues_get_status");
  outcome result;
  for (const phone_application_queue& application : phone_queue_applications(user)) {
    if (!application.member || !queue_selected(application, (*given)[1])) continue;
    change(user, application, queues_find_member(*queues, application), result);
  }
  return answer(result, response, method);
}

// Logs the phone in to one queue in which it is not yet a member.
void log_in(phone_user& user, const phone_application_queue& application,
            const queue_member_status* member, outcome& result) {
  if (member) return;
  const bool dial = !application.login_exten.empty();
  const action_result done =
      dial ? originate(user, application.login_exten) : queue_add(application);
  if (done.refused) {
    KVEX_LOG("Failed to add queue member %s to queue %s", application.location.c_str(),
             application.queue.c_str());
  }
  result.add(dial ? "Originate" : "QueueAdd", done.succeeded);
}

// Logs the phone out of one queue in which it is a dynamic member.
void log_out(phone_user& user, const phone_application_queue& application,
             const queue_member_status* member, outcome& result) {
  // A static member belongs to the queue's own configuration.
  if (!member || member->is_static) return;
  const bool dial = !application.logout_exten.empty();
  const action_result done =
      dial ? originate(user, application.logout_exten) : queue_remove(application);
  if (done.refused) {
    KVEX_LOG("Failed to remove queue member %s from queue %s\n", application.location.c_str(),
             application.queue.c_str());
  }
  result.add(dial ? "Originate" : "QueueRemove", done.succeeded);
}

}  // namespace

int handle_request_json_queue_login(phone_user& user, const json& parameters, std::string& response,
                                    const std::string& method) {
  return change_membership(user, parameters, response, method, log_in);
}

int handle_request_json_queue_logout(phone_user& user, const json& parameters,
                                     std::string& response, const std::string& method) {
  return change_membership(user, parameters, response, method, log_out);
}

int handle_request_json_queue_pause(phone_user& user, const json& parameters, std::string& response,
                                    const std::string& method) {
  constexpr const char* names[] = {"account_id", "reason", "call_queue_account_id"};
  const auto given = required_texts(parameters, names, response, method);
  if (!given) return -1;
  return answer(queue_pause_member(user, (*given)[2], true, (*given)[1]), response, method);
}

int handle_request_json_queue_resume(phone_user& user, const json& parameters,
                                     std::string& response, const std::string& method) {
  const auto given = required_texts(parameters, queue_parameters, response, method);
  if (!given) return -1;
  return answer(queue_pause_member(user, (*given)[1], false, ""), response, method);
}

}  // namespace zorbel
