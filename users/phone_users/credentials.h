// The credentials that phones and app servers present, as the last complete configuration pass left
// them: line secrets, and each phone's PIN, group PIN and MAC. A pass rebuilds lines and phones in
// place, field by field; a check that read them then could accept an empty secret or refuse the
// right one. Checks read this snapshot instead, which the pass replaces whole when it ends, so they
// see the state before the pass or after it. Any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "module/common.h"

namespace zorbel {

struct phone_line;

struct phone_user_credentials {
  std::string pin;
  std::string group_pin;
  std::string mac;  // Without colons, as the phone's mac option stores it.
};

struct phone_credentials {
  name_map<std::string> line_secrets;      // By line name.
  name_map<phone_user_credentials> users;  // By phone name.

  // Null when the snapshot has no such line or phone.
  const std::string* line_secret(std::string_view line_name) const;
  const phone_user_credentials* user(std::string_view user_name) const;
};

// The snapshot now; never null, and empty before the first pass and after unload. Hold it only for
// the length of one check.
std::shared_ptr<const phone_credentials> phone_credentials_now();

// Adds every linked phone with its PIN, group PIN and MAC, each read under the phone's lock. Called
// at the end of each pass, which holds users_cfg_lock, on a snapshot that nobody sees yet.
void phone_users_add_credentials(phone_credentials& into);

// The end of each pass: a snapshot of every line and phone now, replacing the last. The caller
// holds users_cfg_lock.
void phone_credentials_publish();

// A line re-read outside a pass takes its new secret into the snapshot at once. The caller holds
// no object's lock.
void phone_credentials_update_line(phone_line& line);

// Unload forgets every credential.
void phone_credentials_clear();

}  // namespace zorbel
