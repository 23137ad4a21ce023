// Applications: sections of type application, one of five kinds, each with its own settings
// record. A phone offers those that its section names. Any thread; the settings record is
// rewritten in place by a pass, so readers hold the application's lock while they read it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "module/common.h"
#include "support/config.h"
#include "users/phone_users/store.h"

namespace zorbel {

struct phone_translation_table;
struct phone_user;

enum phone_application_type : int {
  application_queue = 0,
  application_status = 1,
  application_parking = 2,
  application_voicemail = 3,
  application_custom = 4,
};

struct phone_application_queue {
  std::string queue;
  std::string membername;
  std::string location;
  std::string login_exten;
  std::string logout_exten;
  bool member = true;
  int permission = 0;  // 0 status, 1 overview, 2 details.
};

struct phone_application_status {
  int status = 0;   // A host presence state; 0 for none.
  int send486 = 0;  // 0 unset, 1 false, 2 true.
  std::vector<std::string> substatus;
};

struct phone_application_parking {
  std::vector<std::string> parkinglots;
};

struct phone_application_voicemail {
  ref<phone_translation_table> translation;
  int require_password = 0;
};

struct phone_application_custom {
  std::string name;
  std::string filename;
  std::string md5;
  bool autostart = false;
  bool idlescreen_softkey = false;
  std::vector<std::pair<std::string, std::string>> options;
};

using phone_application_settings =
    std::variant<std::monostate, phone_application_queue, phone_application_status,
                 phone_application_parking, phone_application_voicemail, phone_application_custom>;

struct phone_application {
  std::string name;  // At most 79 characters.
  int type = application_queue;
  bool delme = false;
  // Empty until the first setup that succeeded; then of the kind that `type` names.
  phone_application_settings settings;

  template <class Settings>
  Settings* settings_as() {
    return std::get_if<Settings>(&settings);
  }
};

object_store<phone_application>& phone_applications_container();

ref<phone_application> phone_application_create(std::string_view name);
ref<phone_application> phone_application_find(std::string_view name);

// Reads one section of type application, inside a pass.
void phone_application_process_section(const section& section);

// The user's applications of that type whose names equal, ignoring case, a name of the user's
// list. The caller holds the user's lock.
std::vector<ref<phone_application>> phone_application_list_get_type(phone_user& user, int type);

// The pass's sweep test: true when the application is to go.
bool phone_application_delme_cb(phone_application& application);

}  // namespace zorbel
