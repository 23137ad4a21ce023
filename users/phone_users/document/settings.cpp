// The settings sections of the configuration document: the phone's global settings, each
// network's contacts application and settings, and the phone's own settings.
#include <optional>

#include "module/res_zorbel_phone.h"
#include "users/phone_users/document/document.h"
#include "users/phone_users/line.h"
#include "users/phone_users/network.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

using value = std::optional<std::string>;
using user = phone_user;

enum conflict_kind { no_conflict, preference_conflict, frozen };

// One setting of the phone: written as `<setting id="ID" value="V" />`, with the certificate's
// URL before the value and a conflict attribute after it where the row says so.
struct setting {
  const char* id;
  value (*value_of)(const user&);  // None: the setting is left out.
  conflict_kind conflict = no_conflict;
  std::string user::*url = nullptr;
};

value number(long long number) { return std::to_string(number); }
value number_if(bool written, long long number) {
  return written ? std::to_string(number) : value();
}
value flag(int set) { return set ? "1" : "0"; }
value text(const std::string& text) { return xml_value(text); }
value text_if_set(const std::string& text) { return text.empty() ? value() : xml_value(text); }

// What the phone keeps a certificate or file as: its own value, or else the URL's last segment.
template <std::string user::*url, std::string user::*stored>
value file_value(const user& u) {
  if (!(u.*stored).empty()) return text(u.*stored);
  const size_t slash = (u.*url).rfind('/');
  return slash == std::string::npos ? "" : text((u.*url).substr(slash + 1));
}

// Options kept unsigned hold -1 for "not set"; the phone reads them as signed.
int as_signed(uint32_t stored) { return static_cast<int>(stored); }

// The sidetone options write their own defaults for "not set".
long long sidetone(uint32_t stored, int unset) {
  return as_signed(stored) == -1 ? unset : as_signed(stored);
}

constexpr setting global_settings[] = {
    {"transport_tls_allowed",
     [](const user& u) {
       return number_if(u.transport_tls_allowed != -1, u.transport_tls_allowed);
     }},
    {"server_environment", [](const user&) { return value("KVEX"); }},
    {"enable_check_sync", [](const user& u) { return flag(u.enable_check_sync); }},
    {"default_fontsize",
     [](const user& u) { return number_if(u.default_fontsize != 0, u.default_fontsize); }},
    {"enable_blf_on_unused_line_keys", [](const user& u) { return flag(u.blf_unused_linekeys); }},
    {"blf_page_return_timeout", [](const user& u) { return number(u.blf_page_return_timeout); }},
    {"time_zone", [](const user& u) { return text_if_set(u.timezone); }},
    {"time_source", [](const user&) { return value("ntp"); }},
    {"ntp_resync", [](const user& u) { return number_if(u.ntp_resync != 0, u.ntp_resync); }},
    {"contacts_max_subscriptions",
     [](const user& u) {
       return number_if(u.contacts_max_subscriptions != 0, u.contacts_max_subscriptions);
     }},
};

constexpr setting phone_settings[] = {
    {"web_ui_enabled", [](const user& u) { return flag(u.web_ui_enabled); }},
    {"login_password", [](const user& u) { return text_if_set(u.login_password); }},
    {"accept_local_calls", [](const user& u) { return text_if_set(u.accept_local_calls); }},
    {"name_format", [](const user& u) { return text_if_set(u.name_format); }},
    {"lan_port_mode", [](const user& u) { return text_if_set(u.lan_port_mode); }},
    {"pc_port_mode", [](const user& u) { return text_if_set(u.pc_port_mode); }},
    {"brightness",
     [](const user& u) { return number_if(as_signed(u.brightness) >= 0, as_signed(u.brightness)); },
     preference_conflict},
    {"contrast",
     [](const user& u) { return number_if(as_signed(u.contrast) >= 0, as_signed(u.contrast)); },
     preference_conflict},
    {"backlight_dim_level",
     [](const user& u) {
       return number_if(as_signed(u.backlight_dim_level) >= 0, as_signed(u.backlight_dim_level));
     },
     preference_conflict},
    {"backlight_timeout",
     [](const user& u) {
       return number_if(as_signed(u.backlight_timeout) > 0, as_signed(u.backlight_timeout));
     },
     preference_conflict},
    {"dim_backlight", [](const user& u) { return flag(u.dim_backlight && u.backlight_timeout); },
     preference_conflict},
    {"display_mc_notification", [](const user& u) { return flag(u.display_mc_notification); },
     preference_conflict},
    {"idle_company_text", [](const user& u) { return text_if_set(u.idle_company_text); }},
    {"small_clock", [](const user& u) { return number_if(u.small_clock != 0, 1); },
     preference_conflict},
    {"handshake_timeout", [](const user& u) { return number(as_signed(u.handshake_timeout)); }},
    // Accepting any certificate is the administrator's choice, which the user may not undo.
    {"allow_insecure_ssl", [](const user& u) { return u.allow_insecure_ssl ? "1" : value(); },
     frozen},
    {"allow_insecure_ssl", [](const user& u) { return u.allow_insecure_ssl ? value() : "0"; }},
    {"locale", [](const user& u) { return text(u.active_locale); }, preference_conflict},
    {"ringer_volume",
     [](const user& u) {
       return number_if(as_signed(u.ringer_volume) >= 0, as_signed(u.ringer_volume));
     },
     preference_conflict},
    {"speaker_volume",
     [](const user& u) { return number_if(u.speaker_volume != 0, as_signed(u.speaker_volume)); },
     preference_conflict},
    {"handset_volume",
     [](const user& u) { return number_if(u.handset_volume != 0, as_signed(u.handset_volume)); },
     preference_conflict},
    {"headset_volume",
     [](const user& u) { return number_if(u.headset_volume != 0, as_signed(u.headset_volume)); },
     preference_conflict},
    {"handset_sidetone_db",
     [](const user& u) {
       return number_if(u.handset_sidetone_db != 0, sidetone(u.handset_sidetone_db, -25));
     }},
    {"headset_sidetone_db",
     [](const user& u) {
       return number_if(u.headset_sidetone_db != 0, sidetone(u.headset_sidetone_db, -15));
     }},
    {"reset_call_volume", [](const user& u) { return flag(u.reset_call_volume); },
     preference_conflict},
    {"headset_answer", [](const user& u) { return flag(u.headset_answer); }, preference_conflict},
    {"ring_headset_only", [](const user& u) { return flag(u.ring_headset_only); },
     preference_conflict},
    {"call_waiting_tone", [](const user& u) { return flag(u.call_waiting_tone); },
     preference_conflict},
    {"ehs", [](const user& u) { return text_if_set(u.ehs); }},
    {"8021x_passthrough", [](const user& u) { return text(u.dot1x_passthrough); }},
    {"8021x_method", [](const user& u) { return text(u.dot1x_method); }},
    {"8021x_eapol_on_disconnect",
     [](const user& u) {
       return u.dot1x_eapol_on_disconnect.empty() ? "0" : text(u.dot1x_eapol_on_disconnect);
     }},
    {"8021x_identity", [](const user& u) { return text(u.dot1x_identity); }},
    {"8021x_anonymous_identity", [](const user& u) { return text(u.dot1x_anonymous_identity); }},
    {"8021x_password", [](const user& u) { return text(u.dot1x_password); }},
    {"8021x_client_cert", file_value<&user::dot1x_client_cert_url, &user::dot1x_client_cert_value>,
     no_conflict, &user::dot1x_client_cert_url},
    {"8021x_root_cert", file_value<&user::dot1x_root_cert_url, &user::dot1x_root_cert_value>,
     no_conflict, &user::dot1x_root_cert_url},
    {"8021x_debug", [](const user& u) { return text_if_set(u.dot1x_debug); }},
    {"network_default_enable_openvpn", [](const user& u) { return text(u.openvpn_enable); }},
    {"openvpn_config_file",
     file_value<&user::openvpn_config_file_url, &user::openvpn_config_file_value>, no_conflict,
     &user::openvpn_config_file_url},
    {"openvpn_root_cert", file_value<&user::openvpn_root_cert_url, &user::openvpn_root_cert_value>,
     no_conflict, &user::openvpn_root_cert_url},
    {"openvpn_client_cert",
     file_value<&user::openvpn_client_cert_url, &user::openvpn_client_cert_value>, no_conflict,
     &user::openvpn_client_cert_url},
    {"openvpn_client_key",
     file_value<&user::openvpn_client_key_url, &user::openvpn_client_key_value>, no_conflict,
     &user::openvpn_client_key_url},
    {"openvpn_logging", [](const user& u) { return text_if_set(u.openvpn_logging); }},
};

void write_settings(document_build& build, const auto& rows) {
  const user& u = build.user;
  for (const setting& row : rows) {
    const value written = row.value_of(u);
    if (!written) continue;
    build.out += format("<setting id=\"%s\"", row.id);
    if (row.url) build.out += format(" url=\"%s\"", xml_value(u.*row.url).c_str());
    build.out += format(" value=\"%s\"", written->c_str());
    if (row.conflict == preference_conflict) {
      build.out += format(" conflict=\"%s\"", conflict_text(u));
    } else if (row.conflict == frozen) {
      build.out += " conflict=\"freeze\"";
    }
    build.out += " />\n";
  }
}

// A setting of one network.
void write_network_setting(document_build& build, const char* id, const std::string& value_text,
                           const phone_network& network) {
  build.out += format("<setting id=\"%s\" value=\"%s\" network_id=\"%s\" />\n", id,
                      value_text.c_str(), xml_value(network.name).c_str());
}

void write_contacts_application(document_build& build, const phone_network& network) {
  const user& u = build.user;
  std::string& out = build.out;
  out += "<appconfig id=\"contacts\">\n";
  write_appconfig_account(build, network);
  out += "<auto_start/>\n<settings \n";
  out += format("use_local_storage=\"%d\" \n", u.use_local_storage ? 1 : 0);
  out += format("can_transfer_vm=\"%d\" \n", u.send_to_vm ? 1 : 0);
  if (!u.name_format.empty()) {
    out += format("name_format=\"%s\" \n", xml_value(u.name_format).c_str());
  }
  out += "/>\n</appconfig>\n";
}

void write_network_block(document_build& build, const phone_network& network, int transport) {
  write_contacts_application(build, network);
  const auto setting_of = [&](const char* id, const std::string& value_text) {
    write_network_setting(build, id, value_text, network);
  };
  const char* const transport_option =
      transport >= 0 && transport < 4 ? phone_line_transport_option[transport] : "";
  setting_of("config_server_url",
             xml_value(format("sip:proxy@%s:%s%s", network.registration_address.c_str(),
                              network.registration_port.c_str(), transport_option)));
  if (!network.ntp_server.empty()) setting_of("ntp_server", xml_value(network.ntp_server));

  const bool logging = !network.syslog_server.empty() && !network.syslog_level.empty();
  setting_of("enable_logging", logging ? "1" : "0");
  if (logging) {
    setting_of("log_server", xml_value(network.syslog_server));
    if (!network.syslog_port.empty()) setting_of("log_port", xml_value(network.syslog_port));
  }
  if (!network.syslog_level.empty()) setting_of("log_level", xml_value(network.syslog_level));

  if (!network.network_vlan_discovery_mode.empty()) {
    setting_of("network_vlan_discovery_mode", xml_value(network.network_vlan_discovery_mode));
    if (network.network_vlan_id > 0) {
      setting_of("network_vlan_id", std::to_string(network.network_vlan_id));
      // The phone's own default priority for media on a VLAN.
      setting_of("rtp_qos", std::to_string(network.rtp_qos == -1 ? 6 : network.rtp_qos));
      setting_of("sip_qos", std::to_string(network.sip_qos));
    }
  }

  // Values below zero are not set, and the phone keeps its own.
  const std::pair<const char*, int> marks[] = {
      {"sip_dscp", network.sip_dscp},
      {"rtp_dscp", network.rtp_dscp},
      {"pc_vlan_id", network.pc_vlan_id},
      {"pc_qos", network.pc_qos},
      {"udp_ka_interval", network.udp_ka_interval},
  };
  for (const auto& [id, mark] : marks) {
    if (mark >= 0) setting_of(id, std::to_string(mark));
  }
}

// The primary line's transport, when it names one, is how phones reach the configuration server
// on every network.
int primary_transport(const document_build& build) {
  if (!build.primary) return transport_none;
  const object_lock lock(*build.primary);
  return build.primary->transport;
}

}  // namespace

void write_global_settings(document_build& build) { write_settings(build, global_settings); }

void write_network_settings(document_build& build) {
  const int line_transport = primary_transport(build);
  for (const ref<phone_network>& network : build.networks) {
    const object_lock lock(*network);
    const int transport = line_transport != transport_none ? line_transport : network->transport;
    write_network_block(build, *network, transport);
  }
}

void write_phone_settings(document_build& build) { write_settings(build, phone_settings); }

}  // namespace zorbel
