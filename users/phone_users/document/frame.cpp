// The first sections of the configuration document: the softkeys of each call state, the list of
// networks, the application screen and the phone's menu.
#include "module/common.h"
#include "users/phone_users/application.h"
#include "users/phone_users/document/document.h"
#include "users/phone_users/line.h"
#include "users/phone_users/network.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// Numbers the idle softkeys in the order written: the firmware places them by id, and a gap would
// leave a blank key.
class idle_keys {
 public:
  explicit idle_keys(std::string& out) : out_(out) {}

  void action(const char* action) {
    out_ += format("<key id=\"%d\" action=\"%s\" />\n", next(), action);
  }

  void application(const std::string& label, const std::string& argument) {
    out_ += format("<key id=\"%d\" action=\"show_application\" label1=\"%s\">\n", next(),
                   xml_value(label).c_str());
    out_ += format("<arg>%s</arg>\n", xml_value(argument).c_str());
    out_ += "</key>\n";
  }

  void forward() {
    out_ += format("<key id=\"%d\" action=\"forward_calls\" label1=\"_FORWARD\" />\n", next());
  }

 private:
  int next() { return id_++; }

  std::string& out_;
  int id_ = 0;
};

// The custom applications of the phone that put a key on the idle screen, by their shown names.
std::vector<std::string> idle_screen_applications(const phone_user& user) {
  std::vector<std::string> names;
  for (const std::string& listed : user.applications) {
    const ref<phone_application> application = phone_application_find(listed);
    if (!application) {
      KVEX_LOG("Failed to find application '%s'\n", listed.c_str());
      continue;
    }
    const object_lock lock(*application);
    const auto* custom = application->settings_as<phone_application_custom>();
    if (application->type == application_custom && custom && custom->idlescreen_softkey) {
      names.push_back(custom->name);
    }
  }
  return names;
}

void write_idle_state(document_build& build) {
  const phone_user& user = build.user;
  std::string& out = build.out;
  out += "<state id=\"idle\" conflict=\"freeze\">\n<softkeys>\n";
  idle_keys keys(out);
  if (user.show_call_log) keys.action("missed_or_call_log");
  keys.application("_CONTACTS", "contacts");
  keys.application("_STATUS", "status");
  keys.action("info");
  if (user.show_call_parking) keys.application("_PARKED_CALLS", "parking");
  if (build.has_queue) keys.application("_QUEUES", "queues");
  for (const std::string& name : idle_screen_applications(user)) keys.application(name, name);
  if (user.can_forward_calls) keys.forward();
  keys.action("menu");
  out += "</softkeys>\n</state>\n";
}

// The states other than idle have four fixed keys, some of which the phone's options turn off.
void write_call_states(document_build& build) {
  const phone_user& user = build.user;
  std::string& out = build.out;
  const char* const record = user.record_own_calls ? "record_call" : "none";
  out += "<state id=\"incoming\" conflict=\"freeze\">\n<softkeys>\n";
  out += "<key id=\"0\" action=\"accept_call\" />\n";
  out += "<key id=\"1\" action=\"reject_call\" />\n";
  out += "<key id=\"2\" action=\"transfer_call\" />\n";
  out += format("<key id=\"3\" action=\"%s\" />\n", user.send_to_vm ? "send_to_vmail" : "none");
  out += "</softkeys>\n</state>\n";

  out += "<state id=\"dialing\" conflict=\"freeze\">\n<softkeys>\n";
  out += "<key id=\"0\" action=\"make_call\" />\n";
  out += "<key id=\"1\" action=\"show_application\" label1=\"_CONTACTS\">\n";
  out += "<arg>contacts</arg>\n</key>\n";
  out += "<key id=\"2\" action=\"backspace\" />\n";
  out += "<key id=\"3\" action=\"cancel_call\" />\n";
  out += "</softkeys>\n</state>\n";

  out += "<state id=\"connected\" conflict=\"freeze\">\n<softkeys>\n";
  out += "<key id=\"0\" action=\"conference\" />\n";
  out +=
      format("<key id=\"1\" action=\"%s\" />\n", user.parking_exten.empty() ? "none" : "park_call");
  out += format("<key id=\"2\" action=\"%s\" />\n", record);
  out += "<key id=\"3\" action=\"end_call\" />\n";
  out += "</softkeys>\n</state>\n";

  out += "<state id=\"connected/conference\" conflict=\"freeze\">\n<softkeys>\n";
  out += "<key id=\"0\" action=\"none\" />\n";
  out += "<key id=\"1\" action=\"split_conference\" />\n";
  out += format("<key id=\"2\" action=\"%s\" />\n", record);
  out += "<key id=\"3\" action=\"end_call\" />\n";
  out += "</softkeys>\n</state>\n";
}

bool primary_has_mailbox(const document_build& build) {
  if (!build.primary) return false;
  const object_lock lock(*build.primary);
  return !build.primary->mailbox.empty();
}

}  // namespace

void write_keymap(document_build& build) {
  build.out += "<keymap>\n";
  write_idle_state(build);
  write_call_states(build);
  build.out += "</keymap>\n";
}

void write_networks(document_build& build) {
  build.out += "<networks>\n";
  for (const ref<phone_network>& network : build.networks) {
    const object_lock lock(*network);
    build.out += format("<network id=\"%s\" display_name=\"%s\" cidr=\"%s\" />\n",
                        xml_value(network->name).c_str(), xml_value(network->alias).c_str(),
                        xml_value(network->cidr).c_str());
  }
  build.out += "</networks>\n";
}

void write_appscreen(document_build& build) {
  const phone_user& user = build.user;
  std::string& out = build.out;
  // What the application screen offers, in the order of its icons.
  const struct {
    const char* id;
    bool shown;
  } icons[] = {
      {"voicemail", primary_has_mailbox(build)},
      {"parking", user.show_call_parking != 0},
      {"status", true},
      {"contacts", true},
      {"queues", build.has_queue},
      {"forward_calls", user.can_forward_calls != 0},
      {"call_log", user.show_call_log != 0},
      {"LogOut", user.logout_enabled != 0},
  };
  out += "<appconfig id=\"appscreen\">\n";
  for (const auto& icon : icons) {
    if (icon.shown) out += format("<application id=\"%s\"/>\n", icon.id);
  }
  out += "<auto_start />\n</appconfig>\n";

  // Without this the phone would show its own parking application, which knows no lots.
  if (!user.show_call_parking) out += "<appconfig id=\"parking\">\n<disabled />\n</appconfig>\n";
  if (user.logout_enabled) out += "<appconfig id=\"LogOut\">\n<auto_start />\n</appconfig>\n";
}

void write_phonemenu(document_build& build) {
  std::string& out = build.out;
  out += "<appconfig id=\"phonemenu\">\n<auto_start/>\n";
  out += "<hide_options id=\"admin\">\n<option id=\"sipLines\"/>\n</hide_options>\n";
  if (build.user.lock_preferences) {
    out += "<hide_options id=\"preferences\">\n";
    for (const char* option : {"display", "sound", "answering", "localization", "network_select"}) {
      out += format("<option id=\"%s\"/>\n", option);
    }
    out += "</hide_options>\n";
  }
  out += "</appconfig>\n";
}

}  // namespace zorbel
