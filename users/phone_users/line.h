// Phone lines: the SIP lines that phones use, internal ones of the host and external ones. A line
// exists because a phone names it; its own section, the host's sip.conf and users.conf and the
// companion configure it. Any thread; fields under the line's lock.
#pragma once

#include <cstdint>
#include <string>

#include "module/common.h"
#include "users/phone_users/store.h"

namespace zorbel {

enum line_transport : int {
  transport_none = 0,
  transport_udp = 1,
  transport_tcp = 2,
  transport_tls = 3
};

struct phone_line {
  std::string name;
  std::string tech;  // "SIP" or "PJSIP": who configures it.
  std::string secret;
  std::string callerid;
  std::string mailbox;  // "box@context"
  std::string exten;
  std::string context;
  std::string first_name;
  std::string last_name;
  std::string title;
  std::string line_label;
  std::string location;
  std::string digit_map;
  std::string outboundproxy_address;
  std::string outboundproxy_port;
  std::string voicemail_uri;
  std::string media_encryption;
  std::string server_address;
  std::string server_port;
  std::string secondary_server_address;
  std::string secondary_server_port;
  std::string authname;
  std::string userid;
  std::string secondary_media_encryption;
  std::string subscribecontext;
  std::string hint_context;  // Where its hint is registered now; empty for none.
  std::string pjsip_auth;
  std::string plar_number;
  uint32_t reregistration_timeout = 0;
  uint32_t registration_retry_interval = 0;
  uint32_t registration_max_retries = 0;
  int transport = transport_none;
  int secondary_server_transport = transport_none;
  bool no_register = false;
  bool delme = false;
  bool external = false;
};

object_store<phone_line>& phone_lines_container();

// What a phone's line or external_line option resets before the sources of the pass re-read the
// line. The caller holds the line's lock.
void phone_line_reset_assignment(phone_line& line, const std::string& context);

// 1, 2 or 3 for "udp", "tcp" or "tls" ignoring case; else 0.
int line_transport_parse(std::string_view text);

// "box@context" from "box[@context][,more]", with "default" for no context; empty for no box.
std::string line_mailbox_parse(std::string_view text);

// Gives the line named `line_name` the mailbox "line_name@context". -1 when there is no such line.
int set_mailbox(const std::string& line_name, const std::string& context);

// Sets the custom presence of an internal line to "available,," unless the host holds a state for
// it, perhaps from before a restart. No line lock is needed: it reads only the host.
void phone_line_default_custom_presence(const std::string& line_name);

// The hint step of a pass, and the sweep test of lines: true when the line is to go.
void phone_line_hint_cb(phone_line& line);
bool phone_line_hint_remove_delme_cb(phone_line& line);

}  // namespace zorbel
