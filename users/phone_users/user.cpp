// Phone users: their life, their rebuild from one phone section, and what others read of them.
#include "users/phone_users/user.h"

#include <optional>

// The one call by which users drop a phone's voicemail tracker, against the usual direction.
#include "api/phone_method_internal_api/voicemail_user_remove.h"
#include "halvoran/presence.h"
#include "module/phone_config.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"
#include "users/phone_users/application.h"
#include "users/phone_users/credentials.h"
#include "users/phone_users/line.h"
#include "users/phone_users/network.h"
#include "users/phone_users/presence.h"
#include "users/phone_users/user_index.h"

namespace zorbel {

// The trackers belong to the voicemail methods of the API, so this is one of the few places where
// users include api rather than the other way: the one call by which a phone's tracker is dropped.
void drop_voicemail_tracker(const std::string& user_name) {
  phone_method_internal_vm_user_remove(user_name);
}

namespace {

// The object that phone_user_create makes. Its only base lies at its start, so the user is the
// whole ho2 object, whose lock object_lock takes.
struct phone_user_object : phone_user {
  phone_user_object() = default;
  phone_user_object(const phone_user_object&) = delete;
  phone_user_object& operator=(const phone_user_object&) = delete;
  ~phone_user_object() {
    guarded([&] { drop_voicemail_tracker(name); });
  }
};

// What every pass sets anew. Not here, so kept: the name, the last address, applied_pin,
// idle_company_text, enable_check_sync and the flags but status_app_seen.
constexpr auto reset_settings = reset_fields<
    phone_user, &phone_user::config_file, &phone_user::full_name, &phone_user::timezone,
    &phone_user::active_ringtone, &phone_user::blf_contact_group,
    &phone_user::contacts_display_rules, &phone_user::group_pin, &phone_user::pin, &phone_user::mac,
    &phone_user::parking_exten, &phone_user::t21_logo_file, &phone_user::t23_logo_file,
    &phone_user::t31_logo_file, &phone_user::t33_logo_file, &phone_user::t41_logo_file,
    &phone_user::t42_logo_file, &phone_user::t44_logo_file, &phone_user::t51_logo_file,
    &phone_user::t61_logo_file, &phone_user::wallpaper_file, &phone_user::active_locale,
    &phone_user::lan_port_mode, &phone_user::pc_port_mode, &phone_user::blf_items,
    &phone_user::login_password, &phone_user::accept_local_calls, &phone_user::name_format,
    &phone_user::ehs, &phone_user::dot1x_passthrough, &phone_user::dot1x_method,
    &phone_user::dot1x_eapol_on_disconnect, &phone_user::dot1x_identity,
    &phone_user::dot1x_anonymous_identity, &phone_user::dot1x_password,
    &phone_user::dot1x_client_cert_url, &phone_user::dot1x_client_cert_value,
    &phone_user::dot1x_root_cert_url, &phone_user::dot1x_root_cert_value, &phone_user::dot1x_debug,
    &phone_user::openvpn_enable, &phone_user::openvpn_config_file_url,
    &phone_user::openvpn_config_file_value, &phone_user::openvpn_root_cert_url,
    &phone_user::openvpn_root_cert_value, &phone_user::openvpn_client_cert_url,
    &phone_user::openvpn_client_cert_value, &phone_user::openvpn_client_key_url,
    &phone_user::openvpn_client_key_value, &phone_user::openvpn_logging, &phone_user::ntp_resync,
    &phone_user::web_ui_enabled, &phone_user::record_own_calls, &phone_user::blf_unused_linekeys,
    &phone_user::blf_page_return_timeout, &phone_user::send_to_vm, &phone_user::use_local_storage,
    &phone_user::contacts_max_subscriptions, &phone_user::lock_preferences, &phone_user::brightness,
    &phone_user::contrast, &phone_user::dim_backlight, &phone_user::backlight_timeout,
    &phone_user::backlight_dim_level, &phone_user::default_fontsize, &phone_user::handshake_timeout,
    &phone_user::display_mc_notification, &phone_user::small_clock, &phone_user::ringer_volume,
    &phone_user::speaker_volume, &phone_user::handset_volume, &phone_user::headset_volume,
    &phone_user::handset_sidetone_db, &phone_user::headset_sidetone_db,
    &phone_user::reset_call_volume, &phone_user::headset_answer, &phone_user::ring_headset_only,
    &phone_user::call_waiting_tone, &phone_user::status_app_seen, &phone_user::send486_mask,
    &phone_user::can_forward_calls, &phone_user::show_call_log, &phone_user::show_call_parking,
    &phone_user::parking_transfer_type, &phone_user::allow_insecure_ssl,
    &phone_user::transport_tls_allowed, &phone_user::logout_enabled>;

constexpr auto reset_lists =
    reset_fields<phone_user, &phone_user::lines, &phone_user::contacts, &phone_user::applications,
                 &phone_user::networks, &phone_user::ringtones, &phone_user::firmware,
                 &phone_user::alerts, &phone_user::multicastpages, &phone_user::codecs>;

// The presence states of the system's options, in the order that gives them ids 1 to 6.
constexpr int system_states[] = {HLV_PRESENCE_AVAILABLE, HLV_PRESENCE_UNAVAILABLE,
                                 HLV_PRESENCE_AWAY,      HLV_PRESENCE_XA,
                                 HLV_PRESENCE_CHAT,      HLV_PRESENCE_DND};

void apply_network_settings(phone_network& network, const phone_settings& settings) {
  const object_lock lock(network);
  network.delme = false;
  set_network_option("registration_address", settings.registration_address.c_str(), network);
  set_network_option("registration_port", settings.registration_port.c_str(), network);
  set_network_option("file_url_prefix", settings.firmware_url_prefix.c_str(), network);
}

// A phone's own network, named like it, which its phone lists last. The module's registration
// address or firmware prefix makes one for every phone; its network options may have made one.
int give_own_network(phone_user& user) {
  const auto settings = phone_config_get();
  if (!settings->registration_address.empty() || !settings->firmware_url_prefix.empty()) {
    ref<phone_network> network = phone_network_find(user.name);
    const bool created = !network;
    if (created) network = phone_network_create(user.name);
    if (!network) return -1;
    apply_network_settings(*network, *settings);
    if (created) phone_networks_container().link(*network);
  }
  if (const ref<phone_network> network = phone_network_find(user.name)) {
    // The mark stays as it is: a network that no pass makes any more goes with the sweep.
    const object_lock lock(*network);
    network->alias = "Default Network";
    network->cidr = "0.0.0.0/0";
    user.networks.push_back(network->name);
  }
  return 0;
}

}  // namespace

object_store<phone_user>& phone_users_container() {
  static object_store<phone_user> users;
  return users;
}

ref<phone_user> phone_user_create(std::string_view name) {
  ref<phone_user_object> made = make_object<phone_user_object>();
  made->name = cut(name, max_name);
  made->presence_options = phone_presence_options_create();
  return ref<phone_user>::adopt(made.release());
}

void phone_user_link(phone_user& user) {
  phone_users_container().link(user);
  phone_users_index_mark_stale();
}

void phone_user_unlink(phone_user& user) {
  phone_users_container().unlink(user);
  phone_users_index_mark_stale();
}

void set_user_defaults(phone_user& user) {
  const object_lock lock(user);
  reset_settings(user);
  phone_presence_option_remove_all(user);
  for (const int state : system_states) {
    phone_presence_option_add(user, state, owner_system, std::nullopt);
  }
  // Inside a pass every application is still marked, so this applies none: the status
  // applications reach the phone at the first sync after the pass.
  phone_presence_user_application_sync(user);
  reset_lists(user);
}

int build_user(const section& own) {
  const std::string_view section_name = own.name();
  ref<phone_user> user = phone_users_container().find(cut(section_name, max_name));
  const bool created = !user;
  if (created) user = phone_user_create(section_name);
  {
    const object_lock lock(*user);
    user->delme = false;
    const auto lines_before = user->lines;
    set_user_defaults(*user);
    for (const hlv_variable& variable : own.variables()) {
      if (set_user_option(variable.name, variable.value, *user) != 0) {
        KVEX_LOG("Invalid option '%s' at line %d is not supported by phone module.\n",
                 variable.name, variable.lineno);
      }
    }
    if (give_own_network(*user) != 0) return -1;
    // A phone that had no lines has nothing to be told about them.
    if (!lines_before[0].name.empty() && user->lines != lines_before) {
      user->reconfigure_pending = true;
      KVEX_LOG("Phone user '%s' setting reconfigure due to change in lines\n", user->name.c_str());
    }
  }
  if (created) phone_user_link(*user);
  phone_users_index_mark_stale();
  return 0;
}

bool phone_user_has_line(phone_user& user, std::string_view line_name) {
  const object_lock lock(user);
  for (const phone_line_slot& slot : user.lines) {
    if (slot.name.empty()) break;
    if (iequals(slot.name, line_name)) return true;
  }
  return false;
}

int phone_user_get_show_call_parking(std::string_view line_name) {
  const ref<phone_user> user = phone_user_of_line(line_name);
  if (!user) return 1;
  const object_lock lock(*user);
  return user->show_call_parking;
}

std::string phone_user_get_primary_line_name(phone_user& user) {
  const object_lock lock(user);
  return user.lines[0].name;
}

ref<phone_line> phone_user_get_primary_line(phone_user& user) {
  const std::string name = phone_user_get_primary_line_name(user);
  if (name.empty()) return nullptr;
  return ref<phone_line>::adopt(phone_line_find(name.c_str()));
}

ref<phone_application> phone_user_get_application_settings(phone_user& user, int type) {
  const object_lock lock(user);
  for (const std::string& name : user.applications) {
    ref<phone_application> application = phone_application_find(name);
    if (!application) {
      KVEX_LOG("Failed to find application '%s'\n", name.c_str());
      continue;
    }
    // Only the type counts: an application marked for removal is still one.
    const object_lock application_lock(*application);
    if (application->type == type) return application;
  }
  return nullptr;
}

void phone_users_add_credentials(phone_credentials& into) {
  for (const ref<phone_user>& user : phone_users_container().all()) {
    const object_lock lock(*user);
    into.users.insert_or_assign(user->name,
                                phone_user_credentials{user->pin, user->group_pin, user->mac});
  }
  // The pass ends here. Its later steps may have given lines other mailboxes, which no phone's
  // change told the indexes.
  phone_users_index_mark_stale();
}

extern "C" phone_user* phone_user_find(const char* name) {
  return guarded_or(static_cast<phone_user*>(nullptr), [&]() -> phone_user* {
    return find_named(phone_users_container(), or_empty(name)).release();
  });
}

extern "C" phone_user* phone_line_get_user(const char* line_name) {
  return guarded_or(static_cast<phone_user*>(nullptr),
                    [&] { return phone_user_of_line(or_empty(line_name)).release(); });
}

}  // namespace zorbel
