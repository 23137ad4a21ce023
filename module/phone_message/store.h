// Sessions kept across restarts in the host's database, family "ZorbelPhoneSessions": one record
// while a session is authenticated and active, its common pass encrypted under the store's pass
// phrase. Any thread.
#pragma once

#include <string>

namespace zorbel {

struct phone_msg_session;

// Sets the pass phrase that protects the records.
void phone_session_store_set_passphrase(const std::string& passphrase);

// Writes the session's record, unless it is inactive, and so brings the record up to date. Takes
// the session's lock.
void phone_session_update_db_info(phone_msg_session& session);

// Deletes the record of a session id.
void phone_session_delete_db_info(const std::string& id);

// Recreates every stored session, inactive, checking its certificate again. Every record stays:
// one so restored goes with its session (when it is pruned or marked inactive), one that cannot be
// restored is tried again at the next start.
void phone_session_db_restore();

}  // namespace zorbel
