#include "pjsip/lines.h"

#include <optional>
#include <span>
#include <string>

#include "halvoran/ho2.h"
#include "halvoran/res_pjsip.h"
#include "pjsip/fields.h"
#include "support/container.h"

namespace companion {
namespace {

using line_ref = ref<phone_line>;

struct line_source {
  const char* field;
  const char* option;
};

constexpr line_source endpoint_sources[] = {{"context", "context"}, {"callerid", "callerid"}};
constexpr line_source auth_sources[] = {{"username", "authname"}, {"password", "secret"}};

// What a PJSIP line takes from the stack alone, whatever the line's other sources said.
constexpr const char* pjsip_options[] = {"tech",   "context",  "callerid",  "mailbox",
                                         "secret", "authname", "pjsip_auth"};

// The caller holds the line's lock. A refused value is the line's concern, not ours.
void set_option(phone_line& line, const char* option, std::string_view value) {
  phone_users_set_line_option(option, std::string(value).c_str(), &line);
}

void copy_fields(const void* object, std::span<const line_source> sources, phone_line& line) {
  for (const line_source& each : sources) {
    if (const auto value = pjsip_get_config_value(object, each.field)) {
      set_option(line, each.option, *value);
    }
  }
}

void pjsip_set_auth_options(const void* endpoint, phone_line& line) {
  const auto auths = pjsip_get_config_value(endpoint, "auth");
  if (!auths) return;
  const std::string_view first = get_first_value(*auths);
  const object_ref auth = pjsip_retrieve("auth", first);
  if (!auth) return;
  set_option(line, "pjsip_auth", first);
  copy_fields(auth.get(), auth_sources, line);
}

// Stops at the first AOR that lists mailboxes.
int pjsip_aor_mailboxes_cb(void* aor, void* found) {
  return guarded_or(1, [&] {
    auto& mailboxes = *static_cast<std::optional<std::string>*>(found);
    mailboxes = pjsip_get_config_value(aor, "mailboxes");
    return mailboxes ? 1 : 0;
  });
}

// An endpoint without AORs has no mailbox, even one of its own: nothing could deliver to it.
void pjsip_set_mailbox_option(const void* endpoint, phone_line& line) {
  const auto aors = pjsip_get_config_value(endpoint, "aors");
  if (!aors) return;
  std::optional<std::string> mailboxes = pjsip_get_config_value(endpoint, "mailboxes");
  if (!mailboxes) hlv_sip_for_each_aor(aors->c_str(), pjsip_aor_mailboxes_cb, &mailboxes);
  if (mailboxes) set_option(line, "mailbox", get_first_value(*mailboxes));
}

// Without an endpoint the line keeps what its other sources say, and nothing of the stack.
void process_pjsip_line_info(const void* endpoint, phone_line& line) {
  phone_users_process_line(&line);
  const object_lock lock(line);
  for (const char* option : pjsip_options) set_option(line, option, "");
  if (!endpoint) return;
  // The pass's sweep keeps a line that the stack knows.
  phone_users_line_set_delme(&line, 0);
  set_option(line, "tech", "PJSIP");
  copy_fields(endpoint, endpoint_sources, line);
  pjsip_set_auth_options(endpoint, line);
  pjsip_set_mailbox_option(endpoint, line);
}

object_ref endpoint_of(phone_line& line) {
  return pjsip_retrieve("endpoint", or_empty(phone_users_line_get_name(&line)));
}

void process_pjsip(phone_line& line) {
  if (const object_ref endpoint = endpoint_of(line)) process_pjsip_line_info(endpoint.get(), line);
}

void pjsip_process_lines(void* lines) {
  guarded([&] {
    for (const line_ref& line : objects_of<phone_line>(static_cast<ho2_container*>(lines))) {
      process_pjsip(*line);
    }
  });
}

std::vector<line_ref> all_lines() { return objects_of<phone_line>(phone_users_get_lines()); }

void pjsip_endpoint_changed(const void* endpoint) {
  guarded([&] {
    if (const auto line = line_ref::adopt(phone_line_find(pjsip_object_id(endpoint).c_str()))) {
      process_pjsip_line_info(endpoint, *line);
    }
  });
}

// The line stays: it exists because a phone names it.
void pjsip_endpoint_deleted(const void* endpoint) {
  guarded([&] {
    if (const auto line = line_ref::adopt(phone_line_find(pjsip_object_id(endpoint).c_str()))) {
      process_pjsip_line_info(nullptr, *line);
    }
  });
}

void pjsip_endpoint_loaded(const char* type) {
  guarded([&] { phone_users_process_phone_config(type); });
}

void pjsip_aor_changed(const void* aor) {
  guarded([&] {
    const std::string id = pjsip_object_id(aor);
    for (const line_ref& line : all_lines()) {
      const object_ref endpoint = endpoint_of(*line);
      if (endpoint && pjsip_list_contains(pjsip_get_config_value(endpoint.get(), "aors"), id)) {
        process_pjsip_line_info(endpoint.get(), *line);
      }
    }
  });
}

std::string pjsip_auth_of(phone_line& line) {
  const object_lock lock(line);
  return std::string(or_empty(phone_users_line_get_pjsip_auth(&line)));
}

void pjsip_auth_changed(const void* auth) {
  guarded([&] {
    const std::string id = pjsip_object_id(auth);
    for (const line_ref& line : all_lines()) {
      if (pjsip_auth_of(*line) != id) continue;
      if (const object_ref endpoint = endpoint_of(*line)) {
        process_pjsip_line_info(endpoint.get(), *line);
      }
    }
  });
}

// Where the phone module sends to a phone: "pjsip:" with the contact's host and port, and its
// transport when it names one. None when memory runs out.
std::optional<std::string> phone_uri_of(const std::string& contact_uri) {
  try {
    std::string parsed = contact_uri;
    const char* host = "";
    const char* transport = "";
    phone_utils_parse_uri(parsed.data(), &host, &transport);
    return format("pjsip:%s%s%s", host, *transport ? ";transport=" : "", transport);
  } catch (const std::bad_alloc&) {
    HLV_LOG(HLV_LOG_ERROR, "Unable to create uri string\n");
    return std::nullopt;
  }
}

// A contact of a phone of ours gives the phone its address; its log lines name this function,
// which the callback below guards.
void update_phone_address(const void* contact) {
  const auto user_agent = pjsip_get_config_value(contact, "user_agent");
  const auto uri = pjsip_get_config_value(contact, "uri");
  if (!uri || !is_zphone_user_agent(user_agent)) return;
  const std::string id = pjsip_object_id(contact);
  const halves parts = split_once(id, ';');
  if (!parts.tail) {
    HLV_LOG(HLV_LOG_ERROR, "Unable to parse username from id '%s'\n", id.c_str());
    return;
  }
  const std::string aor(parts.head);
  const auto user = ref<phone_user>::adopt(phone_user_find(aor.c_str()));
  if (!user) return;
  const std::optional<std::string> phone_uri = phone_uri_of(*uri);
  if (!phone_uri) return;
  __hlv_verbose(__FILE_NAME__, __LINE__, __func__, 3, "Updating KVEX user '%s' uri='%s' ua='%s'\n",
                aor.c_str(), phone_uri->c_str(), user_agent->c_str());
  phone_user_token_set_last_info(user.get(), phone_uri->c_str(), nullptr, nullptr);
}

void pjsip_contact_update(const void* contact) {
  guarded([&] { update_phone_address(contact); });
}

}  // namespace

kvex_config_handler lines_config_handler = {.callback = pjsip_process_lines, .next = nullptr};

const hlv_sorcery_observer endpoint_observer = {.created = pjsip_endpoint_changed,
                                                .updated = pjsip_endpoint_changed,
                                                .deleted = pjsip_endpoint_deleted,
                                                .loaded = pjsip_endpoint_loaded};
const hlv_sorcery_observer contact_observer = {.created = pjsip_contact_update,
                                               .updated = pjsip_contact_update};
const hlv_sorcery_observer aor_observer = {.updated = pjsip_aor_changed,
                                           .deleted = pjsip_aor_changed};
const hlv_sorcery_observer auth_observer = {.updated = pjsip_auth_changed,
                                            .deleted = pjsip_auth_changed};

}  // namespace companion
