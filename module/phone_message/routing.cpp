#include "module/phone_message/routing.h"

#include "halvoran/pbx.h"
#include "module/common.h"

namespace zorbel {
namespace {

constexpr char registrar[] = "zorbel_phone_module";
constexpr char response_uri[] = "X-Zorbel-AppServer-Response-URI";
constexpr char full_contact[] = "X-Zorbel-AppServer-Response-FullContact";

struct priority {
  const char* label;
  const char* application;
  std::string data;
};

// Messages of the module to a phone: the Request-URI becomes the phone's contact, and the two
// routing variables are dropped so that they never reach the phone. The first Set has every
// remaining variable leave as a header.
std::vector<priority> to_phone() {
  return {
      {nullptr, "Set", "MESSAGE(custom_data)=mark_all_outbound"},
      {nullptr, "Set", format("TMP_RESPONSE_URI=${MESSAGE_DATA(%s)}", response_uri)},
      {nullptr, "Set", format("MESSAGE_DATA(Request-URI)=${MESSAGE_DATA(%s)}", full_contact)},
      {nullptr, "Set", format("MESSAGE_DATA(%s)=", response_uri)},
      {nullptr, "Set", format("MESSAGE_DATA(%s)=", full_contact)},
      {nullptr, "MessageSend", format("${TMP_RESPONSE_URI},%s", "proxy")},
      {nullptr, "Hangup", ""},
  };
}

// Messages of a phone: they learn where they came from, and go to the module's technology.
std::vector<priority> from_phone(const std::string& tech, const std::string& upper_tech) {
  return {
      {nullptr, "Set", "MESSAGE(custom_data)=mark_all_outbound"},
      {"recvaddr", "Set",
       format("MESSAGE_DATA(%s)=%s:${MESSAGE_DATA(%s_RECVADDR)}", response_uri, tech.c_str(),
              upper_tech.c_str())},
      {"fullcontact", "Set",
       format("MESSAGE_DATA(%s)=${MESSAGE_DATA(%s_FULLCONTACT)}", full_contact,
              upper_tech.c_str())},
      {"send", "MessageSend", "zorbel_phone:blah"},
      {nullptr, "Hangup", ""},
  };
}

void add_extension(const std::string& context, const char* extension,
                   const std::vector<priority>& priorities) {
  int number = 1;
  for (const priority& each : priorities) {
    hlv_add_extension(context.c_str(), 1, extension, number++, each.label, each.application,
                      each.data.empty() ? nullptr : each.data.c_str(), registrar);
  }
}

}  // namespace

int msg_build_dialplan_routing(const std::string& context, const char* tech) {
  KVEX_DEBUG(5, "Build dialplan routing for %s - message context = %s\n", tech, context.c_str());
  if (hlv_context_find_or_create(context.c_str(), registrar) != 0) {
    KVEX_LOG("Unable to build dialplan routing - can't find/create context %s\n", context.c_str());
    return -1;
  }
  add_extension(context, "zorbel_phone_module", to_phone());
  add_extension(context, "proxy", from_phone(tech, to_upper(tech)));
  return 0;
}

void msg_destroy_dialplan_routing(const std::string& context) {
  if (!hlv_context_find(context.c_str())) return;
  KVEX_DEBUG(5, "Destroy dialplan routing - message context = %s\n", context.c_str());
  hlv_context_destroy(context.c_str(), registrar);
}

}  // namespace zorbel
