// Configuration tokens, the credential lookups on phones, and each phone's last known address:
// the MAC, response URI and session it last used, which pushes go to and which survive restarts
// in the database family "ZorbelPhoneUsers". Any thread; no module lock is held around these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "module/common.h"

namespace zorbel {

struct phone_user;

// The name of the phone that a Token request names: by its primary line's name or extension when
// a user name is given, else by its configured MAC, else by its own name. Absent when none.
std::optional<std::string> phone_username_for_token(std::string_view username,
                                                    std::string_view mac);

// Credential lookups on the phone of that name; none on a mismatch.
ref<phone_user> phone_user_find_authenticated(std::string_view name, std::string_view pin);
ref<phone_user> phone_user_find_authenticated_w_mac(std::string_view name, std::string_view pin,
                                                    std::string_view mac);
ref<phone_user> phone_user_find_w_mac(std::string_view name, std::string_view mac);
ref<phone_user> phone_user_find_w_grouppin(std::string_view name, std::string_view group_pin);

// Issues the phone's token ("name/MAC/N1/N2") and records its last known address, which marks the
// session authenticated.
std::string phone_user_config_token_build(phone_user& user, std::string_view mac,
                                          const std::string& session_id, const std::string& uri);

// The phone that a presented token names, when the token is that phone's own; records its last
// known address. None otherwise.
ref<phone_user> phone_user_find_by_token(std::string_view token, std::string_view mac,
                                         const std::string& session_id, const std::string& uri);

// Records where the phone was last heard from: another phone that last used the MAC loses its
// address, a changed MAC costs the old address a reconfigure, a new session ends the old one and
// is marked authenticated. Empty texts are absent ones. The caller holds no phone's lock.
void phone_user_set_last_info(phone_user& user, std::string_view uri, std::string_view session_id,
                              std::string_view mac);

// Every phone whose last URI is exactly `uri` under another session than `session_id` loses its
// address: its session ends and its record goes.
void phone_user_remove_stale_holders(std::string_view uri, std::string_view session_id);

// Enters the phone's last MAC and URI into the indexes by which phones are found by them. The
// caller holds the phone's lock. Whoever writes those two fields calls it: the restore at load
// and the calls above.
void phone_user_index_last_address(const phone_user& user);
// Unload forgets the indexes.
void phone_user_last_addresses_forget();

// 0 when the two URIs have the same host part and transport (none counts as udp).
int phone_user_uri_compare(std::string_view a, std::string_view b);

// The phone whose last MAC is this one, ignoring case; none when no phone has it.
ref<phone_user> phone_user_for_last_token_mac(std::string_view mac);

// The technology of the phone's primary line; empty when there is none.
std::string phone_user_get_primary_line_tech(phone_user& user);

}  // namespace zorbel
