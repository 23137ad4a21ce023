// The options of a phone section.
#include "support/options.h"

#include <algorithm>

#include "halvoran/config.h"
#include "module/res_zorbel_phone.h"
#include "users/phone_users/line.h"
#include "users/phone_users/network.h"
#include "users/phone_users/pass.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr size_t max_contact = max_contact_name;

// The ringtones that every phone has. The case matters: "chimes" is a custom one.
constexpr std::string_view builtin_ringtones[] = {
    "Alarm",       "Chimes",    "Zorbel", "GuitarStrum", "Jingle",  "Office",  "Office2",
    "RotaryPhone", "SteelDrum", "Techno", "Theme",       "Tweedle", "Twinkle", "Vibe"};

// A yes/no option of a field that holds the host's true test.
template <int phone_user::*Field>
bool set_truth(phone_user& user, const char* value) {
  // Any text is accepted, and the field takes whatever the test returns for it.
  user.*Field = hlv_true(value);
  return true;
}

// The field is a template argument, so each entry gets a plain function of its own and the table
// can stay constexpr.
template <int phone_user::*Field>
constexpr auto truth(std::string_view name) {
  return custom(name, set_truth<Field>);
}

bool set_mac(phone_user& user, const char* value) {
  std::string mac = value;
  // Only colons go; letter case and other separators stay: "00:1a:2B" becomes "001a2B", but
  // "00-1a" keeps its dash.
  std::erase(mac, ':');
  user.mac = std::move(mac);
  return true;
}

// "voicemail" leaves the PIN to voicemail.conf, later in the pass.
bool set_pin(phone_user& user, const char* value) {
  if (iequals(value, "voicemail")) {
    // The pin and applied_pin are left alone here. set_voicemail_pin later compares applied_pin
    // with the PIN of the mailbox and asks for a reconfigure only when they differ: 1234 against
    // 1234 does nothing, 1234 against 5678 marks the phone.
    user.pin_from_voicemail = true;
    return true;
  }
  user.pin_from_voicemail = false;
  user.pin = value;
  // Recorded as applied too, so that a later change of the option to "voicemail" with the same PIN
  // does not count as a changed PIN.
  user.applied_pin = value;
  return true;
}

// The line is made when no phone had it yet, and starts clean, so that the line sections read
// later in the pass find no assignment of an earlier one. The slot follows only while one is free.
template <bool External>
bool set_line(phone_user& user, const char* value) {
  // Adopting takes over the reference that the call hands back instead of adding another.
  auto line = ref<phone_line>::adopt(phone_line_find(value));
  const bool created = !line;
  // External decides the kind only of a line made here; for a line that exists already it goes no
  // further than the phone's slot.
  if (created) line = ref<phone_line>::adopt(phone_line_create(value, External));
  if (!line) return false;
  {
    const object_lock lock(*line);
    // Two phones may name the same line, which is then reset twice. Nothing is lost by that,
    // because the pass builds every phone before it applies the first line section.
    phone_line_reset_assignment(*line, phone_users_sip_default_context());
  }
  // Done after the line's lock is released, in keeping with the order that networks follow:
  // container first, then object.
  if (created) phone_line_link(line.get());
  // An empty name marks a free slot, so lines take the slots in the order of the section, and a
  // line named twice takes two.
  const auto free_slot = std::ranges::find_if(
      user.lines, [](const phone_line_slot& slot) { return slot.name.empty(); });
  // With no slot free the line still exists and is linked, and the option still counts as applied;
  // only this phone goes without it.
  if (free_slot != user.lines.end()) *free_slot = {cut(value, max_name), External};
  return true;
}

// The first built-in ringtone of a section wins; the option active_ringtone always does.
bool set_ringtone(phone_user& user, const char* value) {
  // Starting with no active ringtone, "Alarm" and then "Vibe" leave Alarm active and drop Vibe
  // without a message, while "chimes" joins the custom ringtones and never becomes active through
  // this option.
  if (std::ranges::find(builtin_ringtones, std::string_view(value)) ==
      std::end(builtin_ringtones)) {
    user.ringtones.push_back(cut(value, max_name));
  } else if (user.active_ringtone.empty()) {
    user.active_ringtone = value;
  }
  return true;
}

bool set_codecs(phone_user& user, const char* value) {
  // A result other than 0 refuses the option, which set_user_option reports as -1.
  return phone_user_codecs_add(user.codecs, value) == 0;
}

// Stores 2 for blind and 1 for attended, ignoring case. Another word keeps the earlier value and
// is logged here; it still returns true, so that the caller does not take the option for an
// unknown one.
bool set_parking_transfer_type(phone_user& user, const char* value) {
  if (iequals(value, "blind")) {
    user.parking_transfer_type = 2;
  } else if (iequals(value, "attended")) {
    user.parking_transfer_type = 1;
  } else {
    KVEX_LOG("Unknown parking transfer type '%s'.\n", value);
  }
  return true;
}

// This field holds text, so the test's result is written out as "1" or "0".
bool set_openvpn_enable(phone_user& user, const char* value) {
  user.openvpn_enable = hlv_true(value) ? "1" : "0";
  return true;
}

bool set_transport_tls_allowed(phone_user& user, const char* value) {
  // Brings the result to exactly 1 or 0, where set_truth keeps the number that the test returns.
  user.transport_tls_allowed = hlv_true(value) ? 1 : 0;
  return true;
}

// A setting of the phone's own network, named like the phone, made when it has none yet.
template <const char* Option>
bool set_own_network(phone_user& user, const char* value) {
  // The first such option of a phone makes and links the network, and the next ones find it.
  // Unlike a network section, this does not reset the network, so ntp_server followed by
  // syslog_server leaves both set.
  ref<phone_network> network = phone_network_find(user.name);
  const bool created = !network;
  if (created) network = phone_network_create(user.name);
  if (!network) return false;
  {
    const object_lock lock(*network);
    // mark_all marked the network at the start of the pass; without this, sweep_all would drop it
    // although the phone still has settings for it.
    network->delme = false;
    // A refusal is logged here and the setter still returns true, so the caller sees the phone's
    // option as handled.
    if (set_network_option(Option, value, *network) != 0) {
      KVEX_LOG("Unknown network option '%s'\n", Option);
    }
  }
  if (created) phone_networks_container().link(*network);
  return true;
}

// Named arrays because a string literal cannot be a template argument, and a setter is given only
// the value, not the option it was called for.
constexpr char ntp_server[] = "ntp_server";
constexpr char syslog_server[] = "syslog_server";
constexpr char syslog_port[] = "syslog_port";
constexpr char syslog_level[] = "syslog_level";

// The section's type, which the pass has read already.
bool accept(phone_user&, const char*) { return true; }

using U = phone_user;

// Ties the option names of a phone section to fields and setters. The 8021x options map to dot1x
// fields because a C++ name cannot begin with a digit. The ntp and syslog server settings go to
// the phone's own network instead of the user, except ntp_resync, and "type" has an entry only so
// that it does not count as unknown. An option added here must have a field that outlives the
// call, since the entries hold member pointers and not values.
constexpr option<phone_user> user_options[] = {
    custom("mac", set_mac),
    text("group_pin", &U::group_pin),
    custom("pin", set_pin),
    text("full_name", &U::full_name),
    custom("line", set_line<false>),
    custom("external_line", set_line<true>),
    list("contact", &U::contacts, max_contact),
    list("network", &U::networks, max_name),
    custom("ringtone", set_ringtone),
    list("firmware", &U::firmware, max_name),
    list("alert", &U::alerts, max_name),
    list("multicastpage", &U::multicastpages, max_name),
    custom("codecs", set_codecs),
    list("application", &U::applications, max_name),
    text("blf_contact_group", &U::blf_contact_group),
    text("contacts_display_rules", &U::contacts_display_rules),
    text("config_file", &U::config_file),
    text("timezone", &U::timezone),
    text("active_locale", &U::active_locale),
    text("active_ringtone", &U::active_ringtone),
    text("login_password", &U::login_password),
    text("accept_local_calls", &U::accept_local_calls),
    text("name_format", &U::name_format),
    number("ntp_resync", &U::ntp_resync),
    number("contacts_max_subscriptions", &U::contacts_max_subscriptions),
    truth<&U::web_ui_enabled>("web_ui_enabled"),
    truth<&U::record_own_calls>("record_own_calls"),
    truth<&U::blf_unused_linekeys>("blf_unused_linekeys"),
    number("blf_page_return_timeout", &U::blf_page_return_timeout),
    truth<&U::send_to_vm>("send_to_vm"),
    truth<&U::can_forward_calls>("can_forward_calls"),
    truth<&U::show_call_log>("show_call_log"),
    truth<&U::use_local_storage>("use_local_storage"),
    truth<&U::lock_preferences>("lock_preferences"),
    number("brightness", &U::brightness),
    number("contrast", &U::contrast),
    truth<&U::dim_backlight>("dim_backlight"),
    number("backlight_timeout", &U::backlight_timeout),
    number("backlight_dim_level", &U::backlight_dim_level),
    number("handshake_timeout", &U::handshake_timeout),
    truth<&U::display_mc_notification>("display_mc_notification"),
    text("idle_company_text", &U::idle_company_text),
    truth<&U::small_clock>("small_clock"),
    truth<&U::allow_insecure_ssl>("allow_insecure_ssl"),
    number("default_fontsize", &U::default_fontsize),
    number("ringer_volume", &U::ringer_volume),
    number("speaker_volume", &U::speaker_volume),
    number("handset_volume", &U::handset_volume),
    number("headset_volume", &U::headset_volume),
    number("handset_sidetone_db", &U::handset_sidetone_db),
    number("headset_sidetone_db", &U::headset_sidetone_db),
    truth<&U::reset_call_volume>("reset_call_volume"),
    truth<&U::headset_answer>("headset_answer"),
    truth<&U::ring_headset_only>("ring_headset_only"),
    truth<&U::call_waiting_tone>("call_waiting_tone"),
    text("t21_logo_file", &U::t21_logo_file),
    text("t23_logo_file", &U::t23_logo_file),
    text("t31_logo_file", &U::t31_logo_file),
    text("t33_logo_file", &U::t33_logo_file),
    text("t41_logo_file", &U::t41_logo_file),
    text("t42_logo_file", &U::t42_logo_file),
    text("t44_logo_file", &U::t44_logo_file),
    text("t51_logo_file", &U::t51_logo_file),
    text("t61_logo_file", &U::t61_logo_file),
    text("wallpaper_file", &U::wallpaper_file),
    text("ehs", &U::ehs),
    text("8021x_passthrough", &U::dot1x_passthrough),
    text("8021x_method", &U::dot1x_method),
    text("8021x_eapol_on_disconnect", &U::dot1x_eapol_on_disconnect),
    text("8021x_identity", &U::dot1x_identity),
    text("8021x_anonymous_identity", &U::dot1x_anonymous_identity),
    text("8021x_password", &U::dot1x_password),
    text("8021x_client_cert_url", &U::dot1x_client_cert_url),
    text("8021x_client_cert_value", &U::dot1x_client_cert_value),
    text("8021x_root_cert_url", &U::dot1x_root_cert_url),
    text("8021x_root_cert_value", &U::dot1x_root_cert_value),
    text("8021x_debug", &U::dot1x_debug),
    custom("openvpn_enable", set_openvpn_enable),
    text("openvpn_config_file_url", &U::openvpn_config_file_url),
    text("openvpn_config_file_value", &U::openvpn_config_file_value),
    text("openvpn_root_cert_url", &U::openvpn_root_cert_url),
    text("openvpn_root_cert_value", &U::openvpn_root_cert_value),
    text("openvpn_client_cert_url", &U::openvpn_client_cert_url),
    text("openvpn_client_cert_value", &U::openvpn_client_cert_value),
    text("openvpn_client_key_url", &U::openvpn_client_key_url),
    text("openvpn_client_key_value", &U::openvpn_client_key_value),
    text("openvpn_logging", &U::openvpn_logging),
    text("lan_port_mode", &U::lan_port_mode),
    text("pc_port_mode", &U::pc_port_mode),
    text("parking_exten", &U::parking_exten),
    truth<&U::show_call_parking>("show_call_parking"),
    custom("parking_transfer_type", set_parking_transfer_type),
    text("blf_items", &U::blf_items),
    custom("ntp_server", set_own_network<ntp_server>),
    custom("syslog_server", set_own_network<syslog_server>),
    custom("syslog_port", set_own_network<syslog_port>),
    custom("syslog_level", set_own_network<syslog_level>),
    truth<&U::enable_check_sync>("enable_check_sync"),
    custom("transport_tls_allowed", set_transport_tls_allowed),
    truth<&U::logout_enabled>("logout_enabled"),
    custom("type", accept),
};

}  // namespace

// A null option or value becomes empty text first, because setters such as set_mac build a
// std::string from the value, which a null pointer would break. The setters here write the user's
// fields without taking the user's lock, so any locking of the user is up to the caller, though
// some do lock a line or a network.
int set_user_option(const char* option, const char* value, phone_user& user) {
  return apply_option(user_options, user, or_empty(option), value ? value : "") ? 0 : -1;
}

}  // namespace zorbel
