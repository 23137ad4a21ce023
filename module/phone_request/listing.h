// The administrators' views of the phone sessions: "zorbel_phones show sessions" and the manager
// action KVEXShowPhones. Read-only; they run on host threads, several at a time.
#pragma once

namespace zorbel {

// The console command, registered while the message layer runs.
void phone_msg_listing_register_cli();
void phone_msg_listing_unregister_cli();

}  // namespace zorbel
