// The dialplan's view of the message being run: MESSAGE(field), MESSAGE_DATA(name), and the
// application MessageSend.
#include "host/message/functions.h"

#include "host/common.h"
#include "host/message/message.h"
#include "host/pbx/applications.h"
#include "host/pbx/interpreter.h"

namespace halvoran {
namespace {

// Connects the dialplan to the text message that its run_frame carries. The functions and the
// application all get the message through message_of, which warns and yields null when the run has
// none. MESSAGE finds its field in a table of readers and writers, MESSAGE_DATA goes to the
// message's variables, and MessageSend hands the message to a technology. Nothing here is
// reachable until register_message_functions has run.
hlv_msg* message_of(run_frame* frame, std::string_view function) {
  if (frame && frame->msg) return frame->msg;
  HLV_LOG(HLV_LOG_WARNING, "%.*s is only for the run of a text message\n",
          static_cast<int>(function.size()), function.data());
  return nullptr;
}

// Any other value is ignored without a warning, and write_message still returns 0.
void mark_outbound(hlv_msg& msg, std::string_view value) {
  if (value == "mark_all_outbound") msg_mark_all_outbound(msg);
}

// One row for each name that MESSAGE accepts. Both pointers must be set, since read_message and
// write_message call them without a test.
struct message_field {
  const char* name;
  std::string (*read)(const hlv_msg& msg);
  void (*write)(hlv_msg& msg, std::string_view value);
};

constexpr message_field message_fields[] = {
    {"to", msg_to, msg_set_to},
    {"from", msg_from, msg_set_from},
    {"body", [](const hlv_msg& msg) { return std::string(hlv_msg_get_body(&msg)); },
     [](hlv_msg& msg, std::string_view value) {
       hlv_msg_set_body(&msg, std::string(value).c_str());
     }},
    // Written only, to mark the variables that leave as headers.
    {"custom_data", [](const hlv_msg&) { return std::string(); }, mark_outbound},
};

const message_field* field_named(std::string_view arguments) {
  for (const message_field& field : message_fields) {
    // Case and surrounding spaces do not matter: " Body " finds "body".
    if (iequals(trim(arguments), field.name)) return &field;
  }
  HLV_LOG(HLV_LOG_WARNING, "MESSAGE has no field '%.*s'\n", static_cast<int>(arguments.size()),
          arguments.data());
  return nullptr;
}

std::optional<std::string> read_message(run_frame* frame, std::string_view arguments) {
  hlv_msg* const msg = message_of(frame, "MESSAGE");
  // The field is looked up only when there is a message, so a failed call logs one warning and not
  // two.
  const message_field* const field = msg ? field_named(arguments) : nullptr;
  if (!field) return std::nullopt;
  return field->read(*msg);
}

int write_message(run_frame* frame, std::string_view arguments, std::string_view value) {
  hlv_msg* const msg = message_of(frame, "MESSAGE");
  const message_field* const field = msg ? field_named(arguments) : nullptr;
  if (!field) return -1;
  field->write(*msg, value);
  return 0;
}

std::optional<std::string> read_message_data(run_frame* frame, std::string_view arguments) {
  hlv_msg* const msg = message_of(frame, "MESSAGE_DATA");
  if (!msg) return std::nullopt;
  // A variable that is not set reads as empty text, while nullopt is kept for a run without a
  // message.
  return std::string(or_empty(hlv_msg_get_var(msg, std::string(trim(arguments)).c_str())));
}

// An empty value removes the variable, so that it leaves as no header at all.
int write_message_data(run_frame* frame, std::string_view arguments, std::string_view value) {
  hlv_msg* const msg = message_of(frame, "MESSAGE_DATA");
  if (!msg || trim(arguments).empty()) return -1;
  const std::string name(trim(arguments));
  hlv_msg_set_var(msg, name.c_str(), value.empty() ? nullptr : std::string(value).c_str());
  return 0;
}

// MessageSend(destination[,from]): the arguments are split before they are substituted, so that a
// value cannot change the sender.
int message_send(run_frame& frame, std::string_view data) {
  hlv_msg* const msg = message_of(&frame, "MessageSend");
  if (!msg) return 0;
  // At most two parts, and commas inside expressions do not divide. With "${DEST},sip:a", a comma
  // in the value of DEST stays part of the destination.
  const auto arguments = split_outside_expressions(data, ',', 2);
  const std::string to = substitute(frame, trim(arguments[0]));
  const std::string from = arguments.size() > 1 ? substitute(frame, trim(arguments[1])) : "";
  if (to.empty()) {
    HLV_LOG(HLV_LOG_WARNING, "MessageSend requires a destination\n");
    return 0;
  }
  // hlv_msg_send uses up one reference, so it gets one of its own and the frame's message stays
  // valid for the rest of the run. An empty sender is passed as null, which keeps the one the
  // message has.
  const int sent = hlv_msg_send(ref<hlv_msg>::share(msg).release(), to.c_str(),
                                from.empty() ? nullptr : from.c_str());
  // The dialplan learns the outcome from this variable alone, because the application returns 0
  // either way.
  assign(&frame, "MESSAGE_SEND_STATUS", sent == 0 ? "SUCCESS" : "FAILURE");
  return 0;
}

}  // namespace

void register_message_functions() {
  register_function("MESSAGE", {read_message, write_message});
  register_function("MESSAGE_DATA", {read_message_data, write_message_data});
  register_host_application("MessageSend", message_send);
}

// Undoes the registrations in reverse order.
void unregister_message_functions() {
  unregister_host_application("MessageSend");
  unregister_function("MESSAGE_DATA");
  unregister_function("MESSAGE");
}

}  // namespace halvoran
