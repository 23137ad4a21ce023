// Phone users: one configured desk phone, a section of type phone. Any thread; every field but
// the name under the user's lock, which comes before the lock of a line, network or application
// that the user configures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "module/common.h"
#include "support/config.h"
#include "support/container.h"
#include "users/phone_users/store.h"

namespace zorbel {

struct phone_presence_option;

// One row of the codec table.
struct phone_codec {
  const char* name;
  const char* attributes;  // As the configuration document writes them.
};

struct phone_codec_entry {
  const phone_codec* codec;
  int preference;
  bool allow;
};

struct phone_line_slot {
  std::string name;  // Empty for a free slot.
  bool external = false;
  bool operator==(const phone_line_slot&) const = default;
};

inline constexpr size_t line_slot_count = 12;
inline constexpr size_t max_contact_name = 1023;

struct phone_user {
  std::string name;

  std::string config_file;
  std::string full_name;
  std::string timezone;
  std::string active_ringtone;
  std::string blf_contact_group;
  std::string contacts_display_rules;
  std::string group_pin;
  std::string pin;
  std::string mac;  // Without colons.
  std::string parking_exten;
  std::string t21_logo_file, t23_logo_file, t31_logo_file, t33_logo_file, t41_logo_file,
      t42_logo_file, t44_logo_file, t51_logo_file, t61_logo_file;
  std::string wallpaper_file;
  std::string active_locale;
  std::string lan_port_mode;
  std::string pc_port_mode;
  std::string blf_items;
  std::string login_password;
  std::string accept_local_calls;
  std::string name_format;
  std::string ehs;
  std::string dot1x_passthrough, dot1x_method, dot1x_eapol_on_disconnect, dot1x_identity,
      dot1x_anonymous_identity, dot1x_password, dot1x_client_cert_url, dot1x_client_cert_value,
      dot1x_root_cert_url, dot1x_root_cert_value, dot1x_debug;
  std::string openvpn_enable = "0";
  std::string openvpn_config_file_url, openvpn_config_file_value, openvpn_root_cert_url,
      openvpn_root_cert_value, openvpn_client_cert_url, openvpn_client_cert_value,
      openvpn_client_key_url, openvpn_client_key_value, openvpn_logging;
  // Where the phone was last heard from; kept from pass to pass.
  std::string last_mac;
  std::string last_uri;
  std::string last_session_id;
  std::string applied_pin;        // Kept, so that a changed voicemail PIN is noticed.
  std::string idle_company_text;  // Kept when the option is removed.

  std::array<phone_line_slot, line_slot_count> lines;  // Slot 0 is the primary line.
  std::vector<std::string> contacts;
  std::vector<std::string> applications;
  std::vector<std::string> networks;
  std::vector<std::string> ringtones;
  std::vector<std::string> firmware;
  std::vector<std::string> alerts;
  std::vector<std::string> multicastpages;
  std::vector<phone_codec_entry> codecs;

  // Keyed by id; see presence.h.
  ref<ho2_container> presence_options;

  uint32_t ntp_resync = 0;
  int web_ui_enabled = 0;
  int record_own_calls = 0;
  int blf_unused_linekeys = 0;
  int blf_page_return_timeout = 0;
  int send_to_vm = 1;
  int use_local_storage = 0;
  int contacts_max_subscriptions = 0;
  int lock_preferences = 0;
  uint32_t brightness = uint32_t(-1);
  uint32_t contrast = uint32_t(-1);
  int dim_backlight = 1;
  uint32_t backlight_timeout = uint32_t(-1);
  uint32_t backlight_dim_level = uint32_t(-1);
  uint32_t default_fontsize = 0;
  uint32_t handshake_timeout = 946080000;
  int display_mc_notification = 1;
  int small_clock = 0;
  uint32_t ringer_volume = uint32_t(-1);
  uint32_t speaker_volume = 0;
  uint32_t handset_volume = 0;
  uint32_t headset_volume = 0;
  uint32_t handset_sidetone_db = uint32_t(-1);
  uint32_t headset_sidetone_db = uint32_t(-1);
  int reset_call_volume = 0;
  int headset_answer = 0;
  int ring_headset_only = 0;
  int call_waiting_tone = 1;
  bool status_app_seen = false;
  uint32_t send486_mask = 80;  // Bit n: busy while in host presence state n.
  int can_forward_calls = 1;
  int show_call_log = 1;
  int show_call_parking = 1;
  int parking_transfer_type = 0;  // 0 not set, 1 attended, 2 blind.
  int allow_insecure_ssl = 0;
  bool delme = false;
  bool reconfigure_pending = false;
  bool pin_from_voicemail = false;  // Kept when the option is removed.
  int enable_check_sync = 0;        // Kept when the option is removed.
  int transport_tls_allowed = -1;
  int logout_enabled = 0;
};

object_store<phone_user>& phone_users_container();

// A new user, not linked; its presence container is made.
ref<phone_user> phone_user_create(std::string_view name);
void phone_user_link(phone_user& user);
void phone_user_unlink(phone_user& user);

// The defaults of every pass; what is kept from pass to pass stays. The caller holds the lock.
void set_user_defaults(phone_user& user);

// Builds or rebuilds the user of one phone section from that section's own options, so that of
// two sections that name one phone the later decides. -1 when it cannot. Inside a pass only.
int build_user(const section& own);

// Applies one option of a phone section. -1 for an unknown option or an unusable value.
int set_user_option(const char* option, const char* value, phone_user& user);

// Appends the codecs of a list such as "PCMU, !G729,opus". -1 on an unknown codec.
int phone_user_codecs_add(std::vector<phone_codec_entry>& codecs, std::string_view text);

// The pass's sweep test of users: true when the user is to go.
bool phone_user_delme_cb(phone_user& user);

bool phone_user_has_line(phone_user& user, std::string_view line_name);
// The first phone that has the line in any slot, ignoring case; none when no phone has it.
ref<phone_user> phone_user_of_line(std::string_view line_name);
int phone_user_get_show_call_parking(std::string_view line_name);
std::string phone_user_get_primary_line_name(phone_user& user);
ref<phone_line> phone_user_get_primary_line(phone_user& user);

// Forgets the voicemail ids handed to the phone of that name: when the phone goes, and when it
// speaks from a new session.
void drop_voicemail_tracker(const std::string& user_name);

// The first application of the user's list of that type; none when there is none.
ref<phone_application> phone_user_get_application_settings(phone_user& user, int type);

// The phones whose primary line has exactly this mailbox, in container order.
std::vector<ref<phone_user>> phone_users_for_mailbox(std::string_view mailbox);

// The first phone in container order whose primary line has this name or extension, ignoring
// case; none when no phone has.
ref<phone_user> phone_user_of_primary_line(std::string_view name_or_exten);
// The first phone whose configured MAC is this one, ignoring case; none when no phone has it.
ref<phone_user> phone_user_of_mac(std::string_view mac);

// The lookups above and phone_user_of_line read indexes (line -> phones, mailbox -> phones).
// A phone that is rebuilt, linked or unlinked marks them stale, and the next lookup rebuilds them
// in one walk. A line's mailbox changes without any phone's knowing, so the pass rebuilds them
// before it reads voicemail PINs, and they are marked stale again at its end. Any thread; the
// caller holds no object's lock.
void phone_users_index_rebuild();

}  // namespace zorbel
