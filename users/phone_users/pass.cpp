// The configuration pass: mark every object, let each source unmark and re-read what it still
// describes, sweep the rest; and the re-reading of one line that the companion asks for.
#include "users/phone_users/pass.h"

#include <mutex>

#include "halvoran/db.h"
#include "module/phone_message/session.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"
#include "users/phone_users/application.h"
#include "users/phone_users/credentials.h"
#include "users/phone_users/line.h"
#include "users/phone_users/network.h"
#include "users/phone_users/push.h"
#include "users/phone_users/user.h"
#include "users/phone_users/user_index.h"

namespace zorbel {
namespace {

std::mutex pass_lock;
// Whether this thread runs a pass body: the companion's handler calls back into it.
thread_local bool in_pass = false;

std::mutex contexts_lock;
std::string sip_default_context = "default";
std::string voicemail_users_context = "default";

constexpr char users_family[] = "ZorbelPhoneUsers";

// A phone that cannot be reached learns of its new configuration when it next asks for it.
void push_reconfigure(phone_user& user) { phone_user_reconfigure(user); }

bool is_general(const section& each) { return iequals(each.name(), "general"); }

// Each section of a file but general.
template <class Visit>
void for_each_section(const config& file, Visit visit) {
  for (const section each : file.sections()) {
    if (!is_general(each)) visit(each);
  }
}

// The section's type, or null for an untyped section, which is logged.
const char* type_of(const section& each) {
  const char* const type = each.find("type");
  if (!type) KVEX_LOG("No type set for %s\n", each.name());
  return type;
}

// Each section of res_zorbel_phone.conf but general, with its type; an untyped one is logged by
// every step that walks the file.
template <class Visit>
void for_each_typed(const config& phones, Visit visit) {
  for_each_section(phones, [&](const section& each) {
    if (const char* const type = type_of(each)) visit(each, std::string_view(type));
  });
}

bool is_line_type(std::string_view type) {
  return iequals(type, "line") || iequals(type, "external_line");
}

bool is_known_type(std::string_view type) {
  constexpr std::string_view known[] = {"line",    "external_line", "application",
                                        "network", "ringtone",      "firmware",
                                        "alert",   "multicastpage", "translation"};
  for (const std::string_view each : known) {
    if (iequals(each, type)) return true;
  }
  return false;
}

// Unmarks the line and applies every variable of its section, after `tech` when one is given.
void apply_section(phone_line& line, const section& source, const char* tech = nullptr) {
  const object_lock lock(line);
  line.delme = false;
  if (tech) phone_users_set_line_option("tech", tech, &line);
  for (const hlv_variable& variable : source.variables()) {
    phone_users_set_line_option(variable.name, variable.value, &line);
  }
}

// users.conf's switches: [general] gives the default, a section's own value can turn it off or on.
bool switched_on(bool general, const section& each, std::string_view variable) {
  const char* const own = each.value(variable);
  return (general && !hlv_false(own)) || hlv_true(own);
}

bool general_switch(const config& file, std::string_view variable) {
  return hlv_true(file.value("general", variable));
}

// A user of users.conf with SIP is a peer of the SIP channel driver, so its line is of that
// technology: a hint without one would name no device.
void apply_users_sip(phone_line& line, const section& each, bool general) {
  if (switched_on(general, each, "hassip")) apply_section(line, each, "SIP");
}

void apply_mailbox(const section& each, bool general, const std::string& context) {
  if (switched_on(general, each, "hasvoicemail")) set_mailbox(each.name(), context);
}

std::string current_voicemail_users_context() {
  const std::scoped_lock lock(contexts_lock);
  return voicemail_users_context;
}

void set_contexts(const stored_configurations& stored) {
  const std::scoped_lock lock(contexts_lock);
  voicemail_users_context =
      cut(non_empty_or(stored.voicemail.value("general", "userscontext"), "default"), 79);
  sip_default_context = cut(non_empty_or(stored.sip.value("general", "context"), "default"), 79);
}

template <class T>
void mark(object_store<T>& store) {
  for (const ref<T>& each : store.all()) each->delme = true;
}

template <class T, class Test>
void sweep(object_store<T>& store, Test gone) {
  for (const ref<T>& each : store.all()) {
    if (gone(*each)) store.unlink(*each);
  }
}

bool marked(const auto& object) { return object.delme; }

void mark_all() {
  for (const ref<phone_user>& user : phone_users_container().all()) {
    user->delme = true;
    user->reconfigure_pending = false;
  }
  for (const ref<phone_line>& line : phone_lines_container().all()) {
    const object_lock lock(*line);
    line->subscribecontext.clear();
    line->delme = true;
  }
  mark(phone_applications_container());
  mark(phone_networks_container());
  mark(phone_firmware_opts_container());
  mark(phone_ringtones_container());
  mark(phone_alerts_container());
  mark(phone_pages_container());
}

void sweep_all() {
  sweep(phone_pages_container(), marked<phone_page>);
  sweep(phone_alerts_container(), marked<phone_alert>);
  sweep(phone_ringtones_container(), marked<phone_ringtone>);
  sweep(phone_firmware_opts_container(), marked<phone_firmware_opt>);
  sweep(phone_networks_container(), marked<phone_network>);
  sweep(phone_applications_container(), phone_application_delme_cb);
  sweep(phone_lines_container(), phone_line_hint_remove_delme_cb);
  for (const ref<phone_user>& user : phone_users_container().all()) {
    if (phone_user_delme_cb(*user)) phone_user_unlink(*user);
  }
}

// One voicemail.conf entry "box => pin,name": every phone of that mailbox whose pin option asks
// for the voicemail PIN takes it, and a changed one is pushed to the phone.
void set_voicemail_pin(std::string_view mailbox, std::string_view context, std::string_view value) {
  const std::vector<ref<phone_user>> users =
      phone_users_for_mailbox(std::string(mailbox) + "@" + std::string(context));
  if (users.empty()) return;
  if (!value.empty() && !isdigit(static_cast<unsigned char>(value.front()))) {
    value.remove_prefix(1);
  }
  const std::string pin(value.substr(0, value.find(',')));
  for (const ref<phone_user>& user : users) {
    const object_lock lock(*user);
    if (!user->pin_from_voicemail) continue;
    if (pin != user->applied_pin) {
      KVEX_DEBUG(3, "%s pin changed from %s to %s - reconfiguring\n", user->name.c_str(),
                 "<hidden>", "<hidden>");
      user->reconfigure_pending = true;
    }
    user->pin = pin;
    user->applied_pin = pin;
  }
}

void set_voicemail_pins(const config& voicemail) {
  if (!voicemail) return;
  // The lines' mailboxes are as this pass has set them so far.
  phone_users_index_rebuild();
  for_each_section(voicemail, [&](const section& each) {
    if (iequals(each.name(), "zonemessages")) return;
    for (const hlv_variable& variable : each.variables()) {
      set_voicemail_pin(variable.name, each.name(), variable.value);
    }
  });
}

// A phone's section builds its user; a section of a type that no step reads is logged.
void build_phone(const section& each, std::string_view type) {
  if (iequals(type, "phone")) {
    build_user(each);
  } else if (!is_known_type(type)) {
    KVEX_LOG("Unknown type \"%s\" for entry \"%s\"\n", type.data(), each.name());
  }
}

int run_pass(const char* trigger) {
  KVEX_LOG("Reconfiguring triggered by %s\n", trigger);
  const stored_configurations_view stored;
  if (!stored->phones) return -1;
  process_message_config();
  const std::scoped_lock lock(pass_lock);
  in_pass = true;
  struct leave {
    ~leave() { in_pass = false; }
  } const leaving;

  set_contexts(*stored);
  mark_all();
  for_each_typed(stored->phones, build_phone);
  for_each_section(stored->sip, [](const section& each) {
    if (const ref<phone_line> line = phone_lines_container().find(cut(each.name(), max_name))) {
      apply_section(*line, each, "SIP");
    }
  });
  if (stored->users_sip) {
    const bool general = general_switch(stored->users_sip, "hassip");
    for_each_section(stored->users_sip, [&](const section& each) {
      if (const ref<phone_line> line = phone_lines_container().find(cut(each.name(), max_name))) {
        apply_users_sip(*line, each, general);
      }
    });
  }
  kvex_process_config_handlers(phone_users_get_lines());
  for_each_typed(stored->phones, [](const section& each, std::string_view type) {
    if (!is_line_type(type)) return;
    if (const ref<phone_line> line = phone_lines_container().find(cut(each.name(), max_name))) {
      apply_section(*line, each);
    }
  });
  set_voicemail_pins(stored->voicemail);
  if (stored->users_voicemail) {
    const bool general = general_switch(stored->users_voicemail, "hasvoicemail");
    const std::string context = current_voicemail_users_context();
    for_each_section(stored->users_voicemail,
                     [&](const section& each) { apply_mailbox(each, general, context); });
  }
  for_each_typed(stored->phones, [](const section& each, std::string_view type) {
    if (iequals(type, "application")) phone_application_process_section(each);
  });
  for_each_typed(stored->phones, [](const section& each, std::string_view type) {
    if (iequals(type, "network")) phone_network_process_section(each);
  });
  for (const char* kind : {"ringtone", "firmware", "alert", "multicastpage"}) {
    for_each_typed(stored->phones, [&](const section& each, std::string_view type) {
      if (iequals(type, kind)) phone_small_kind_process_section(each, kind);
    });
  }
  sweep_all();
  for (const ref<phone_line>& line : phone_lines_container().all()) phone_line_hint_cb(*line);
  phone_credentials_publish();
  return 0;
}

}  // namespace

std::mutex& users_cfg_lock() { return pass_lock; }

std::string phone_users_sip_default_context() {
  const std::scoped_lock lock(contexts_lock);
  return sip_default_context;
}

bool phone_user_delme_cb(phone_user& user) {
  if (!user.delme) {
    if (user.reconfigure_pending) {
      user.reconfigure_pending = false;
      KVEX_LOG("Sending reconfigure to user %s\n", user.name.c_str());
      push_reconfigure(user);
    }
    return false;
  }
  // The phone is told to fetch a configuration that it no longer has.
  push_reconfigure(user);
  const object_lock lock(user);
  hlv_db_del(users_family, user.name.c_str());
  if (const ref<phone_msg_session> session = phone_msg_session_find(user.last_session_id)) {
    phone_msg_session_mark_inactive(session.get());
  }
  user.last_session_id.clear();
  return true;
}

extern "C" {

int phone_users_process_phone_config(const char* trigger) {
  return guarded_or(-1, [&] { return run_pass(trigger ? trigger : ""); });
}

// Inside a pass the companion's handler calls this with the pass's view and lock already held.
void phone_users_process_line(phone_line* line) {
  if (!line) return;
  guarded([&] {
    const std::string name = line->name;
    const stored_configurations_view stored;
    if (stored->users_voicemail) {
      const bool general = general_switch(stored->users_voicemail, "hasvoicemail");
      const std::string context = current_voicemail_users_context();
      for (const section each : stored->users_voicemail.sections_named(name.c_str())) {
        apply_mailbox(each, general, context);
      }
    }
    for (const section each : stored->sip.sections_named(name.c_str())) {
      apply_section(*line, each, "SIP");
    }
    if (stored->users_sip) {
      const bool general = general_switch(stored->users_sip, "hassip");
      for (const section each : stored->users_sip.sections_named(name.c_str())) {
        apply_users_sip(*line, each, general);
      }
    }
    for (const section each : stored->phones.sections_named(name.c_str())) {
      const char* const type = type_of(each);
      if (type && is_line_type(type)) apply_section(*line, each);
    }
    if (!in_pass) {
      phone_credentials_update_line(*line);
      // The line's extension may have changed, which the lookups by primary line must see.
      phone_users_index_mark_stale();
    }
  });
}

}  // extern "C"

}  // namespace zorbel
