// The sections of type ringtone, firmware, alert and multicastpage: each a record of a few texts
// that a phone names, re-read whole by every pass.
#include <span>

#include "support/guarded.h"
#include "support/options.h"
#include "users/phone_users/pass.h"
#include "users/phone_users/store.h"

namespace zorbel {
namespace {

bool set_model(phone_firmware_opt& firmware, const char* value) {
  firmware.model = to_upper(value);
  return true;
}

// A value that is neither yes nor no keeps the reset's 0; the option is still known.
bool set_public_firmware(phone_firmware_opt& firmware, const char* value) {
  if (hlv_true(value)) {
    firmware.public_firmware = true;
  } else if (hlv_false(value)) {
    firmware.public_firmware = false;
  } else {
    KVEX_LOG("%s is not a valid option for public_firmware. Value will be ignored.\n", value);
  }
  return true;
}

constexpr option<phone_ringtone> ringtone_options[] = {
    text("alias", &phone_ringtone::alias),
    text("filename", &phone_ringtone::filename),
};

constexpr option<phone_firmware_opt> firmware_options[] = {
    custom("model", set_model),
    text("version", &phone_firmware_opt::version),
    text("file", &phone_firmware_opt::file),
    custom("public_firmware", set_public_firmware),
};

constexpr option<phone_alert> alert_options[] = {
    text("alert_info", &phone_alert::alert_info),
    text("ring_type", &phone_alert::ring_type),
    text("ringtone", &phone_alert::ringtone),
};

constexpr option<phone_page> page_options[] = {
    text("alias", &phone_page::alias),         text("address", &phone_page::address),
    text("port", &phone_page::port),           text("priority", &phone_page::priority),
    text("interrupt", &phone_page::interrupt),
};

template <class T>
struct small_kind {
  object_store<T>& (*store)();
  std::span<const option<T>> options;
  const char* name;  // Logged with an unknown option's name.
  void (*reset)(T& record);
};

constexpr small_kind<phone_ringtone> ringtones{
    phone_ringtones_container, ringtone_options, "ringtone",
    reset_fields<phone_ringtone, &phone_ringtone::alias, &phone_ringtone::filename,
                 &phone_ringtone::delme>};
constexpr small_kind<phone_firmware_opt> firmware_opts{
    phone_firmware_opts_container, firmware_options, "firmware",
    reset_fields<phone_firmware_opt, &phone_firmware_opt::model, &phone_firmware_opt::version,
                 &phone_firmware_opt::file, &phone_firmware_opt::public_firmware,
                 &phone_firmware_opt::delme>};
constexpr small_kind<phone_alert> alerts{
    phone_alerts_container, alert_options, "alert",
    reset_fields<phone_alert, &phone_alert::alert_info, &phone_alert::ring_type,
                 &phone_alert::ringtone, &phone_alert::delme>};
constexpr small_kind<phone_page> pages{
    phone_pages_container, page_options, "multicast page",
    reset_fields<phone_page, &phone_page::alias, &phone_page::address, &phone_page::port,
                 &phone_page::priority, &phone_page::interrupt, &phone_page::delme>};

// Finds or makes the record, resets it to the values of a new one and applies the section. A new
// record is linked only once it is whole.
template <class T, const small_kind<T>& Kind>
void process(const section& section) {
  const std::string name = cut(section.name(), max_name);
  ref<T> found = Kind.store().find(name);
  const bool created = !found;
  if (created) {
    found = make_object<T>();
    found->name = name;
  }
  T& record = *found;
  const object_lock lock(record);
  Kind.reset(record);
  for (const hlv_variable& variable : section.variables()) {
    if (iequals(variable.name, "type")) continue;
    if (!apply_option<T>(Kind.options, record, variable.name, variable.value)) {
      KVEX_LOG("Unknown %s option '%s'\n", Kind.name, variable.name);
    }
  }
  if (created) Kind.store().link(record);
}

constexpr struct {
  std::string_view type;
  void (*process)(const section& section);
} kinds[] = {
    {"ringtone", process<phone_ringtone, ringtones>},
    {"firmware", process<phone_firmware_opt, firmware_opts>},
    {"alert", process<phone_alert, alerts>},
    {"multicastpage", process<phone_page, pages>},
};

}  // namespace

void phone_small_kind_process_section(const section& section, std::string_view type) {
  for (const auto& kind : kinds) {
    if (iequals(kind.type, type)) kind.process(section);
  }
}

}  // namespace zorbel
