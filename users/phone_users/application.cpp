#include "users/phone_users/application.h"

#include <algorithm>
#include <new>

#include "halvoran/config.h"
#include "halvoran/presence.h"
#include "support/options.h"
#include "users/phone_translation.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// Queue applications: every field stays from pass to pass until the section sets it again.
bool set_permission(phone_application_queue& queue, const char* value) {
  constexpr std::string_view permissions[] = {"status", "overview", "details"};
  const auto found =
      std::ranges::find_if(permissions, [&](auto each) { return iequals(each, value); });
  if (found == std::end(permissions)) {
    KVEX_LOG("Unknown permission '%s'\n", value);
  } else {
    queue.permission = static_cast<int>(found - std::begin(permissions));
  }
  return true;
}

constexpr option<phone_application_queue> queue_options[] = {
    text("queue", &phone_application_queue::queue),
    text("membername", &phone_application_queue::membername),
    text("location", &phone_application_queue::location),
    yes_no("member", &phone_application_queue::member),
    custom("permission", set_permission),
    custom("permissions", set_permission),
    text("login_exten", &phone_application_queue::login_exten),
    text("logout_exten", &phone_application_queue::logout_exten),
};

// Status applications: the presence choices that a phone offers.
bool set_status(phone_application_status& status, const char* value) {
  const hlv_presence state = hlv_presence_state_val(value);
  if (state == HLV_PRESENCE_NOT_SET || state == HLV_PRESENCE_INVALID) {
    KVEX_LOG("Status '%s' is not a valid presence state.\n", value);
    return false;
  }
  status.status = state;
  return true;
}

bool set_send486(phone_application_status& status, const char* value) {
  if (hlv_true(value)) {
    status.send486 = 2;
  } else if (hlv_false(value)) {
    status.send486 = 1;
  } else {
    KVEX_LOG(
        "Attempted to use send486 option with non true/false value '%s'. Ignoring attribute.\n",
        value);
  }
  return true;
}

constexpr option<phone_application_status> status_options[] = {
    custom("status", set_status),
    list("substatus", &phone_application_status::substatus),
    custom("send486", set_send486),
};

// Parking applications: the lots whose calls the phone sees.
bool add_parkinglot_by_string(phone_application_parking& parking, const char* value) {
  try {
    for (const std::string_view piece : split(value, ',')) {
      parking.parkinglots.emplace_back(trim(piece));
    }
  } catch (const std::bad_alloc&) {
    KVEX_LOG(
        "Failed to add one or more parkinglots with option '%s'. Parkinglot list will be "
        "emptied.\n",
        value);
    parking.parkinglots.clear();
  }
  return true;
}

constexpr option<phone_application_parking> parking_options[] = {
    custom("parkinglot", add_parkinglot_by_string),
};

// Visual voicemail: the table keeps the set of its load alive until the next pass.
bool set_translation(phone_application_voicemail& voicemail, const char* value) {
  voicemail.translation = phone_get_translation_table(value);
  if (!voicemail.translation) KVEX_LOG("Unknown translation table %s\n", value);
  return true;
}

bool set_require_password(phone_application_voicemail& voicemail, const char* value) {
  voicemail.require_password = hlv_true(value);
  return true;
}

constexpr option<phone_application_voicemail> voicemail_options[] = {
    custom("translation", set_translation),
    custom("require_password", set_require_password),
};

// Custom applications: whatever the table does not know goes to the phone as the app's own option.
constexpr option<phone_application_custom> custom_options[] = {
    text("name", &phone_application_custom::name),
    text("filename", &phone_application_custom::filename),
    text("md5", &phone_application_custom::md5),
    text("md5sum", &phone_application_custom::md5),
    yes_no("autostart", &phone_application_custom::autostart),
    yes_no("idlescreen_softkey", &phone_application_custom::idlescreen_softkey),
};

// The callbacks of one kind. Each is handed only a record of its own kind.
struct application_kind {
  std::string_view value;  // Of the option "application".
  phone_application_type type;
  phone_application_settings (*init)();
  // Prepares the record of an existing application for a re-read; what it leaves stays.
  void (*empty)(phone_application_settings&);
  // 0 when the option belongs to the kind, also when its value was refused with a message.
  int (*set_option)(const char* option, const char* value, phone_application_settings&);
  bool (*post_setup)(phone_application_settings&, const char* section_name);
  // After a post_setup that failed.
  void (*cleanup)(phone_application_settings&);
};

template <class Settings>
phone_application_settings init() {
  return Settings{};
}

template <class Settings, const auto& Table>
int set_from_table(const char* option, const char* value, phone_application_settings& settings) {
  return apply_option<Settings>(Table, std::get<Settings>(settings), option, value) ? 0 : -1;
}

void status_reset(phone_application_settings& settings) {
  auto& status = std::get<phone_application_status>(settings);
  status.substatus.clear();
  status.send486 = 0;
}

void status_empty(phone_application_settings& settings) {
  std::get<phone_application_status>(settings).substatus.clear();
}

bool status_post_setup(phone_application_settings& settings, const char* section_name) {
  if (std::get<phone_application_status>(settings).status != HLV_PRESENCE_NOT_SET) return true;
  KVEX_LOG("Status Application '%s' did not set a valid status.\n", section_name);
  return false;
}

void parking_empty(phone_application_settings& settings) {
  std::get<phone_application_parking>(settings).parkinglots.clear();
}

void voicemail_reset(phone_application_settings& settings) {
  std::get<phone_application_voicemail>(settings).translation = nullptr;
}

void custom_empty(phone_application_settings& settings) {
  auto& custom = std::get<phone_application_custom>(settings);
  custom.autostart = false;
  custom.idlescreen_softkey = false;
  custom.options.clear();
}

int set_custom_option(const char* option, const char* value, phone_application_settings& settings) {
  auto& custom = std::get<phone_application_custom>(settings);
  const bool known = std::ranges::any_of(
      custom_options, [&](const auto& row) { return iequals(row.name(), option); });
  if (known)
    return apply_option<phone_application_custom>(custom_options, custom, option, value) ? 0 : -1;
  custom.options.emplace_back(option, value);
  return 0;
}

constexpr application_kind kinds[] = {
    {"queue", application_queue, init<phone_application_queue>, nullptr,
     set_from_table<phone_application_queue, queue_options>, nullptr, nullptr},
    {"status", application_status, init<phone_application_status>, status_reset,
     set_from_table<phone_application_status, status_options>, status_post_setup, status_empty},
    {"parking", application_parking, init<phone_application_parking>, parking_empty,
     set_from_table<phone_application_parking, parking_options>, nullptr, nullptr},
    {"voicemail", application_voicemail, init<phone_application_voicemail>, voicemail_reset,
     set_from_table<phone_application_voicemail, voicemail_options>, nullptr, nullptr},
    {"custom", application_custom, init<phone_application_custom>, custom_empty, set_custom_option,
     nullptr, nullptr},
};

const application_kind* kind_named(std::string_view value) {
  const auto found =
      std::ranges::find_if(kinds, [&](const auto& kind) { return iequals(kind.value, value); });
  return found == std::end(kinds) ? nullptr : found;
}

bool has_settings(const phone_application& application) {
  return !std::holds_alternative<std::monostate>(application.settings);
}

// Reads the section into the application, under its lock. False when the setup failed.
bool apply_section(phone_application& application, const application_kind& kind,
                   const section& section) {
  application.delme = false;
  // A record of another kind would be misread by this kind's callbacks: it goes whole.
  const bool fresh = !has_settings(application) || application.type != kind.type;
  if (fresh) {
    try {
      application.settings = kind.init();
    } catch (const std::bad_alloc&) {
      KVEX_LOG("Could not initialize phone_application.\n");
      application.settings = std::monostate();
      return false;
    }
    application.type = kind.type;
  } else if (kind.empty) {
    kind.empty(application.settings);
  }

  for (const hlv_variable& variable : section.variables()) {
    if (iequals(variable.name, "type") || iequals(variable.name, "application")) continue;
    if (kind.set_option(variable.name, variable.value, application.settings) != 0) {
      KVEX_LOG("Unknown application option '%s'\n", variable.name);
    }
  }

  if (!kind.post_setup || kind.post_setup(application.settings, section.name())) return true;
  KVEX_LOG("Application setup failed for %s.\n", section.name());
  if (kind.cleanup) kind.cleanup(application.settings);
  // A record made for this section is not kept; the sweep takes an application left without one.
  if (fresh) application.settings = std::monostate();
  return false;
}

}  // namespace

object_store<phone_application>& phone_applications_container() {
  static object_store<phone_application> applications;
  return applications;
}

ref<phone_application> phone_application_create(std::string_view name) {
  auto application = make_object<phone_application>();
  application->name = cut(name, max_application_name);
  return application;
}

ref<phone_application> phone_application_find(std::string_view name) {
  if (name.empty()) return nullptr;
  return phone_applications_container().find(name);
}

void phone_application_process_section(const section& section) {
  const char* const value = section.find("application");
  if (!value) {
    KVEX_LOG("No application type set for %s\n", section.name());
    return;
  }
  const application_kind* const kind = kind_named(value);
  if (!kind) {
    KVEX_LOG("Unknown application type '%s' set for %s\n", value, section.name());
    return;
  }

  ref<phone_application> application = phone_application_find(section.name());
  const bool is_new = !application;
  if (is_new) application = phone_application_create(section.name());

  const bool applied = [&] {
    const object_lock lock(*application);
    return apply_section(*application, *kind, section);
  }();
  // Linked after its lock is released: a sweep takes the container's lock before the objects'.
  if (applied && is_new) phone_applications_container().link(*application);
}

std::vector<ref<phone_application>> phone_application_list_get_type(phone_user& user, int type) {
  std::vector<ref<phone_application>> found;
  for (const std::string& name : user.applications) {
    ref<phone_application> application = phone_application_find(name);
    if (!application || std::ranges::find(found, application) != found.end()) continue;
    const object_lock lock(*application);
    if (has_settings(*application) && application->type == type) {
      found.push_back(std::move(application));
    }
  }
  return found;
}

bool phone_application_delme_cb(phone_application& application) {
  const object_lock lock(application);
  return application.delme || !has_settings(application);
}

}  // namespace zorbel
