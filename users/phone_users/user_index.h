// How a change of the phones reaches the indexes from lines and mailboxes to phones. Any thread.
#pragma once

namespace zorbel {

// The next lookup by line or mailbox rebuilds the indexes first.
void phone_users_index_mark_stale();

}  // namespace zorbel
