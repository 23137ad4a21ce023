// What changes a phone's lines tells the indexes of user_index.cpp that they are stale. Any thread.
#pragma once

namespace zorbel {

// The next lookup by line or mailbox rebuilds the indexes first.
void phone_users_index_mark_stale();

}  // namespace zorbel
