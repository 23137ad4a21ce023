// The line record, the one option setter that every source of a line goes through, and the
// exported functions that the companion and the app-server checks call.
#include "users/phone_users/line.h"

#include <span>

#include "halvoran/pbx.h"
#include "halvoran/presence.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"
#include "support/options.h"
#include "users/phone_users/credentials.h"

namespace zorbel {
namespace {

bool set_mailbox_text(phone_line& line, const char* value) {
  line.mailbox = line_mailbox_parse(or_empty(value));
  return true;
}

// An address without its port gets the standard one; an address emptied keeps the rule.
template <std::string phone_line::*Address, std::string phone_line::*Port>
bool set_address(phone_line& line, const char* value) {
  line.*Address = or_empty(value);
  if ((line.*Port).empty()) line.*Port = "5060";
  return true;
}

template <int phone_line::*Field>
bool set_transport(phone_line& line, const char* value) {
  line.*Field = line_transport_parse(or_empty(value));
  return true;
}

bool set_register(phone_line& line, const char* value) {
  line.no_register = hlv_false(value) != 0;
  return true;
}

// Only a dynamic host registers; the address itself is the host driver's business.
bool set_host(phone_line& line, const char* value) {
  if (!iequals(or_empty(value), "dynamic")) line.no_register = true;
  return true;
}

constexpr option<phone_line> line_options[] = {
    text("tech", &phone_line::tech),
    text("secret", &phone_line::secret),
    text("callerid", &phone_line::callerid),
    custom("mailbox", set_mailbox_text),
    text("exten", &phone_line::exten),
    text("extension", &phone_line::exten),
    text("context", &phone_line::context),
    text("first_name", &phone_line::first_name),
    text("last_name", &phone_line::last_name),
    text("title", &phone_line::title),
    text("line_label", &phone_line::line_label),
    text("location", &phone_line::location),
    text("digit_map", &phone_line::digit_map),
    custom("outboundproxy_address",
           set_address<&phone_line::outboundproxy_address, &phone_line::outboundproxy_port>),
    text("outboundproxy_port", &phone_line::outboundproxy_port),
    text("voicemail_uri", &phone_line::voicemail_uri),
    text("media_encryption", &phone_line::media_encryption),
    custom("server_address", set_address<&phone_line::server_address, &phone_line::server_port>),
    text("server_port", &phone_line::server_port),
    custom("secondary_server_address",
           set_address<&phone_line::secondary_server_address, &phone_line::secondary_server_port>),
    text("secondary_server_port", &phone_line::secondary_server_port),
    text("authname", &phone_line::authname),
    text("userid", &phone_line::userid),
    text("secondary_media_encryption", &phone_line::secondary_media_encryption),
    text("subscribecontext", &phone_line::subscribecontext),
    text("pjsip_auth", &phone_line::pjsip_auth),
    text("plar_number", &phone_line::plar_number),
    number("reregistration_timeout", &phone_line::reregistration_timeout),
    number("registration_retry_interval", &phone_line::registration_retry_interval),
    number("registration_max_retries", &phone_line::registration_max_retries),
    custom("transport", set_transport<&phone_line::transport>),
    custom("secondary_server_transport", set_transport<&phone_line::secondary_server_transport>),
    custom("register", set_register),
    custom("host", set_host),
};

bool is_line_option(std::string_view name) {
  for (const option<phone_line>& row : line_options) {
    if (iequals(row.name(), name)) return true;
  }
  return false;
}

constexpr char hint_registrar[] = "ZORBEL_PHONE_USERS";

std::string hint_extension(const phone_line& line) { return cut("auto_hint_" + line.name, 79); }

void remove_hint(phone_line& line) {
  if (line.hint_context.empty()) return;
  hlv_context_remove_extension(line.hint_context.c_str(), hint_extension(line).c_str(),
                               HLV_PRIORITY_HINT, hint_registrar);
  line.hint_context.clear();
}

}  // namespace

// A line whose custom presence the host has never stored starts available; one stored earlier,
// perhaps before a restart, stays as it was.
void phone_line_default_custom_presence(const std::string& line_name) {
  const std::string provider = cut("CustomPresence:" + line_name, 1023);
  char* subtype = nullptr;
  char* message = nullptr;
  const hlv_presence state = hlv_presence_state(provider.c_str(), &subtype, &message);
  free(subtype);
  free(message);
  if (state != HLV_PRESENCE_NOT_SET && state != HLV_PRESENCE_INVALID) return;
  const std::string function = cut("PRESENCE_STATE(" + provider + ")", 1023);
  pbx_builtin_setvar_helper(nullptr, function.c_str(), "available,,");
}

const char* const phone_line_transport_type[4] = {"", "udp", "tcp", "tls"};
const char* const phone_line_transport_string[4] = {"udp", "udp", "tcp", "tls"};
const char* const phone_line_transport_option[4] = {"", ";transport=udp", ";transport=tcp",
                                                    ";transport=tls"};

int line_transport_parse(std::string_view text) {
  for (int transport = transport_udp; transport <= transport_tls; ++transport) {
    if (iequals(text, phone_line_transport_type[transport])) return transport;
  }
  return transport_none;
}

std::string line_mailbox_parse(std::string_view text) {
  const std::string_view value = text.substr(0, text.find_first_of(" \t,"));
  const auto [box, context] = split_once(value, '@');
  if (box.empty()) return "";
  return std::string(box) + "@" + std::string(context.value_or("default"));
}

void phone_line_reset_assignment(phone_line& line, const std::string& context) {
  for (std::string phone_line::*field : {&phone_line::exten,
                                         &phone_line::first_name,
                                         &phone_line::last_name,
                                         &phone_line::title,
                                         &phone_line::line_label,
                                         &phone_line::location,
                                         &phone_line::digit_map,
                                         &phone_line::mailbox,
                                         &phone_line::server_address,
                                         &phone_line::server_port,
                                         &phone_line::media_encryption,
                                         &phone_line::secondary_server_address,
                                         &phone_line::secondary_server_port,
                                         &phone_line::secondary_media_encryption,
                                         &phone_line::authname,
                                         &phone_line::userid,
                                         &phone_line::secret,
                                         &phone_line::callerid,
                                         &phone_line::voicemail_uri,
                                         &phone_line::outboundproxy_address,
                                         &phone_line::outboundproxy_port,
                                         &phone_line::plar_number}) {
    (line.*field).clear();
  }
  line.context = context;
  line.no_register = false;
  line.reregistration_timeout = 0;
  line.registration_retry_interval = 0;
  line.registration_max_retries = 0;
  line.transport = transport_none;
  line.secondary_server_transport = transport_none;
}

int set_mailbox(const std::string& line_name, const std::string& context) {
  const ref<phone_line> line = phone_lines_container().find(cut(line_name, max_name));
  if (line_name.empty() || !line) return -1;
  const object_lock lock(*line);
  phone_users_set_line_option("mailbox", cut(line_name + "@" + context, 1023).c_str(), line.get());
  return 0;
}

void phone_line_hint_cb(phone_line& line) {
  const object_lock lock(line);
  if (line.external) return;
  if (line.subscribecontext.empty()) line.subscribecontext = line.context;
  if (line.subscribecontext.empty()) return;
  if (line.hint_context != line.subscribecontext) remove_hint(line);
  if (hlv_context_find_or_create(line.subscribecontext.c_str(), hint_registrar) != 0) {
    KVEX_LOG("Could not create context '%s' for auto_hint.\n", line.subscribecontext.c_str());
    line.hint_context.clear();
    return;
  }
  const std::string hint = cut(
      format("%s/%s,CustomPresence:%s", line.tech.c_str(), line.name.c_str(), line.name.c_str()),
      79);
  if (hlv_add_extension(line.subscribecontext.c_str(), 1, hint_extension(line).c_str(),
                        HLV_PRIORITY_HINT, nullptr, hint.c_str(), nullptr, hint_registrar) != 0) {
    line.hint_context.clear();
    return;
  }
  line.hint_context = line.subscribecontext;
}

bool phone_line_hint_remove_delme_cb(phone_line& line) {
  const object_lock lock(line);
  if (!line.delme) return false;
  remove_hint(line);
  return true;
}

extern "C" {

phone_line* phone_line_create(const char* name, int is_external) {
  return guarded_or(static_cast<phone_line*>(nullptr), [&] {
    auto line = make_object<phone_line>();
    line->name = cut(or_empty(name), max_name);
    line->external = is_external != 0;
    if (!line->external) phone_line_default_custom_presence(line->name);
    return line.release();
  });
}

void phone_line_link(phone_line* line) {
  if (line) guarded([&] { phone_lines_container().link(*line); });
}

void phone_line_unlink(phone_line* line) {
  if (line) guarded([&] { phone_lines_container().unlink(*line); });
}

int phone_line_destroy(phone_line* line) {
  ref<phone_line>::adopt(line);
  return 0;
}

phone_line* phone_line_find(const char* name) {
  return guarded_or(static_cast<phone_line*>(nullptr),
                    [&] { return find_named(phone_lines_container(), or_empty(name)).release(); });
}

// The secret is the one of the last complete pass, never one that a pass is rebuilding.
phone_line* phone_line_find_authenticated(const char* name, const char* secret) {
  return guarded_or(static_cast<phone_line*>(nullptr), [&] {
    const std::string_view wanted = or_empty(name).substr(0, max_name);
    const auto credentials = phone_credentials_now();
    const std::string* const known = credentials->line_secret(wanted);
    if (wanted.empty() || !known || *known != or_empty(secret)) {
      return static_cast<phone_line*>(nullptr);
    }
    return phone_lines_container().find(wanted).release();
  });
}

ho2_container* phone_users_get_lines(void) {
  // The holder keeps the container while the module runs.
  return phone_lines_container().get().get();
}

const char* phone_users_line_get_name(const phone_line* line) {
  return line ? line->name.c_str() : "";
}

const char* phone_users_line_get_pjsip_auth(const phone_line* line) {
  return line ? line->pjsip_auth.c_str() : "";
}

void phone_users_line_set_delme(phone_line* line, int flag) {
  if (line) line->delme = (flag & 1) != 0;
}

int phone_users_set_line_option(const char* option, const char* value, phone_line* line) {
  return guarded_or(-1, [&] {
    const std::string_view name = or_empty(option);
    if (!line) return is_line_option(name) ? 0 : -1;
    return apply_option<phone_line>(line_options, *line, name, or_empty(value).data()) ? 0 : -1;
  });
}

}  // extern "C"

}  // namespace zorbel
