// The message layer as a whole: sessions, their store, incomplete transactions and the transport.
// Only the module's life cycle calls these.
#pragma once

#include <string>
#include <string_view>

#include "support/manager.h"

namespace zorbel {

// Sets the store's pass phrase, creates the containers, copies the global authentication flags,
// registers "zorbel_phones show sessions", reads the trust certificate, restores the stored
// sessions and opens the transport. 0, or -1 with nothing left behind.
int phone_msg_load();

// The reverse: stored sessions stay in the database for the next start.
void phone_msg_unload();

// Copies the authentication flags of the settings for new sessions. 0.
int phone_msg_reload();

// A key of 32 bytes for one `purpose`, derived from the store's pass phrase, which itself never
// leaves the layer: it survives restarts and stays secret as long as the pass phrase does. Empty
// while the layer is not loaded. Any thread.
std::string phone_msg_derive_key(std::string_view purpose);

// The manager action KVEXShowPhones, which the module registers with its others.
void action_kvex_show_phones(const support::manager_call& call);

}  // namespace zorbel
