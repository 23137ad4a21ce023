// "vimbrel.users.voicemail.play": calls the phone's primary line and, once the phone answers,
// plays the message on that call. The method answers as soon as the call is under way; the call
// runs on a thread of its own, which keeps the module in use until the call has ended.
#include <memory>
#include <new>
#include <string>

#include "api/phone_apps.h"
#include "api/phone_method_internal_api/methods.h"
#include "api/phone_method_internal_api/voicemail.h"
#include "api/phone_request_halvoran/responses.h"
#include "halvoran/channel.h"
#include "halvoran/dial.h"
#include "halvoran/module.h"
#include "halvoran/pbx.h"
#include "halvoran/threads.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"
#include "support/handle.h"
#include "users/phone_users/token.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr char call_event[] = "zorbel.incomingCall.voicemail";

using dial_handle = handle<hlv_dial, hlv_dial_destroy>;

// A use of the module, which `module unload` refuses while it lasts. The host keeps the library of
// a detached thread open until the thread returns, but would run the module's unload meanwhile.
class module_use {
 public:
  module_use() : module_(phone_module_self()) { hlv_module_ref(module_); }
  module_use(const module_use&) = delete;
  module_use& operator=(const module_use&) = delete;
  ~module_use() { hlv_module_unref(module_); }

 private:
  hlv_module* module_;
};

// One playback call, owned by its thread from the start of the call to its end. The dial goes,
// hanging up what is left of the call, before the module is released.
struct playback_call {
  module_use in_use;
  dial_handle dial;
  std::string application;
  std::string channel_name;
};

void* run_playback_call(void* data) {
  const std::unique_ptr<playback_call> call(static_cast<playback_call*>(data));
  guarded([&] {
    if (hlv_dial_run(call->dial.get()) != HLV_DIAL_RESULT_ANSWERED) {
      KVEX_LOG("Call to %s for %s was not answered\n", call->channel_name.c_str(),
               call->application.c_str());
    }
  });
  return nullptr;
}

// The phone tells this call from an ordinary one by the event header.
void add_event_header(hlv_channel* channel, const std::string& technology) {
  if (technology == "SIP") {
    pbx_builtin_setvar_helper(channel, "__SIPADDHEADER1",
                              format("X-Event-Name:%s", call_event).c_str());
  } else {
    pbx_builtin_setvar_helper(channel, "PJSIP_HEADER(add,X-Event-Name)", call_event);
  }
}

// Places the call that runs `application` on answer, and hands it to its thread. Null, or the
// detail of the answer when no call is placed, which is logged.
const char* place_call(const std::string& technology, const std::string& line,
                       const std::string& application) {
  dial_handle dial(hlv_dial_create());
  if (!dial || hlv_dial_append(dial.get(), technology.c_str(), line.c_str()) != 0) {
    KVEX_LOG("Failed dialing to %s/%s (append)\n", technology.c_str(), line.c_str());
    return "rejected destination";
  }
  if (hlv_dial_prerun(dial.get()) != 0) {
    KVEX_LOG("Failed dialing to %s/%s (prerun)\n", technology.c_str(), line.c_str());
    return "channel could not run";
  }
  hlv_channel* const channel = hlv_dial_get_channel(dial.get(), 0);
  if (!channel) {
    KVEX_LOG("Failed to get channel from dial to %s/%s\n", technology.c_str(), line.c_str());
    return "channel missing";
  }
  const std::string channel_name(or_empty(hlv_channel_name(channel)));
  add_event_header(channel, technology);

  std::unique_ptr<playback_call> call;
  try {
    call = std::make_unique<playback_call>();
    call->application = application;
    call->channel_name = channel_name;
  } catch (const std::bad_alloc&) {
    KVEX_LOG("Unable to allocate userdata for call to %s\n", channel_name.c_str());
    return "dial thread did not start";
  }
  hlv_dial_option_global_enable(dial.get(), HLV_DIAL_OPTION_ANSWER_EXEC, application.c_str());
  call->dial = std::move(dial);
  if (hlv_pthread_create_detached_stack(phone_module_self(), run_playback_call, call.get(), 0) !=
      0) {
    KVEX_LOG("Failed to start thread for call to %s\n", channel_name.c_str());
    return "dial thread did not start";
  }
  (void)call.release();  // Now the thread's.
  return nullptr;
}

}  // namespace

int handle_request_json_vm_play(phone_user& user, const json& parameters, std::string& response,
                                const std::string& method) {
  const vm_request request{user, response, method};
  const std::optional<std::string> account = vm_text_parameter(parameters, "account_id");
  if (!account) return request.fail(request_parameters_not_found, "account_id");
  const std::optional<std::string> message_id = vm_text_parameter(parameters, "message_id");
  if (!message_id) return request.fail(request_parameters_not_found, "message_id");
  const std::optional<vm_mailbox> mailbox = vm_account_mailbox(request, *account);
  if (!mailbox) return -1;
  const ref<vm_phone_user_tracker> trackers = vm_user_tracker(request);
  if (!trackers) return -1;
  const std::optional<vm_received_id> id = vm_parse_id(*message_id);
  if (!id) return request.fail(request_parameters_not_found, "msg_id_decode");
  // A play takes the prefix as it comes: no translation, no "Recordings".
  const ref<vm_message_tracker> message = vm_lookup(request, *trackers, *id, id->prefix, *mailbox);
  if (!message) return -1;

  // Never cut: the message id comes last.
  const std::string application = format("%s,%s,%s,%s", vm_play_application, mailbox->text.c_str(),
                                         message->folder.c_str(), id->message.c_str());
  if (const char* const failure = place_call(phone_user_get_primary_line_tech(user),
                                             phone_user_get_primary_line_name(user), application)) {
    return request.fail(request_event_application_failed, failure);
  }
  create_success_response_json(response, method);
  return 0;
}

}  // namespace zorbel
