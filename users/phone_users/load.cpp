// Bringing the phone configuration up and down within the module's life cycle: the containers,
// the host's files, the hooks and console commands, and what the host database remembers of each
// phone.
#include "halvoran/db.h"
#include "halvoran/pbx.h"
#include "module/phone_message/session.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"
#include "users/phone_users/cli.h"
#include "users/phone_users/credentials.h"
#include "users/phone_users/pass.h"
#include "users/phone_users/push.h"
#include "users/phone_users/token.h"
#include "users/phone_users/user.h"
#include "users/phone_users/userlist.h"

namespace zorbel {
namespace {

constexpr char users_family[] = "ZorbelPhoneUsers";

// The host's files that the module reads for itself at load; afterwards the hooks deliver them.
constexpr struct {
  const char* file;
  config stored_configurations::*slot;
  const char* label;
} host_files[] = {
    {"sip.conf", &stored_configurations::sip, "SIP"},
    {"users.conf", &stored_configurations::users_sip, "User SIP"},
    {"voicemail.conf", &stored_configurations::voicemail, "Voicemail"},
};

void load_host_files() {
  for (const auto& each : host_files) {
    store_configuration(each.slot, config::load(each.file, phone_module_name, HLV_CONFIG_NOCACHE),
                        each.label);
    phone_users_process_phone_config(each.label);
    if (each.slot == &stored_configurations::sip) process_message_config();
  }
}

// The text after `marker` up to the first ";" that does not open a URI's transport parameter.
std::string piece_after(std::string_view value, std::string_view marker) {
  const size_t found = value.find(marker);
  if (found == std::string_view::npos) return "";
  const std::string_view rest = value.substr(found + marker.size());
  size_t end = 0;
  while (end < rest.size() && !(rest[end] == ';' && rest.substr(end + 1, 5) != "trans")) ++end;
  return std::string(rest.substr(0, end));
}

void restore_user(std::string_view key, std::string_view value) {
  const size_t slash = key.rfind('/');
  if (slash == std::string_view::npos || value.empty()) return;
  const std::string name(key.substr(slash + 1));
  const ref<phone_user> user = phone_user_create(name);
  if (!user) return;
  {
    const object_lock lock(*user);
    if (std::string mac = piece_after(value, "last_mac="); !mac.empty()) user->last_mac = mac;
    if (std::string uri = piece_after(value, "last_uri="); !uri.empty()) user->last_uri = uri;
    if (const std::string id = piece_after(value, "last_session_id="); !id.empty()) {
      if (const ref<phone_msg_session> session = phone_msg_session_find(id)) {
        phone_msg_session_mark_authenticated(session.get(), "");
        user->last_session_id = id;
      } else {
        KVEX_LOG("Unable to locate session '%s' while restoring user '%s'\n", id.c_str(),
                 name.c_str());
      }
    }
    phone_user_index_last_address(*user);
  }
  phone_user_link(*user);
}

void restore_users() {
  const handle<hlv_db_entry, hlv_db_freetree> tree(hlv_db_gettree(users_family));
  for (const hlv_db_entry* entry = tree.get(); entry; entry = entry->next) {
    restore_user(or_empty(entry->key), or_empty(entry->data));
  }
}

// A missing or broken file keeps what was loaded before, and with it every phone as it is. The
// default contacts are built afresh after either, as they are not after any other pass.
int load_phone_config_file(const char* file_name) {
  config loaded = config::load(file_name, phone_module_name);
  if (!loaded) {
    KVEX_LOG("%s settings missing or invalid\n", file_name);
    phone_user_default_contacts_reset();
    return -1;
  }
  store_configuration(&stored_configurations::phones, std::move(loaded), file_name);
  const int result = phone_users_process_phone_config(file_name);
  phone_user_default_contacts_reset();
  return result;
}

}  // namespace

extern "C" {

int phone_users_load(const char* file_name) {
  return guarded_or(-1, [&] {
    phone_store_create();
    load_host_files();
    phone_users_cli_register();
    phone_users_register_hooks();
    phone_user_register_push_actions();
    restore_users();
    load_phone_config_file(or_empty(file_name).data());
    return 0;
  });
}

int phone_users_reload(const char* file_name) {
  return guarded_or(-1, [&] { return load_phone_config_file(or_empty(file_name).data()); });
}

// Stands being called twice, and after a load that stopped half-way.
int phone_users_unload(void) {
  guarded([] {
    phone_users_cli_unregister();
    phone_user_unregister_push_actions();
    phone_users_unregister_hooks();
    stored_configurations_clear();
    hlv_context_destroy(nullptr, "ZORBEL_PHONE_USERS");
    phone_store_release();
    phone_credentials_clear();
    phone_user_last_addresses_forget();
  });
  return 0;
}

int phone_users_load_tests(void) { return 0; }
int phone_users_unload_tests(void) { return 0; }

}  // extern "C"

}  // namespace zorbel
