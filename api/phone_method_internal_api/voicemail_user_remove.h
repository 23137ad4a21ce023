// The one voicemail call that the phone users make: they include it against the usual direction,
// since the trackers of the ids handed to phones belong to the voicemail methods. Any thread.
#pragma once

#include <string_view>

namespace zorbel {

// Forgets the tracker of that phone user, if it has one; called when the phone goes or its
// session changes, so that ids handed to the old session are looked up again.
void phone_method_internal_vm_user_remove(std::string_view user_name);

}  // namespace zorbel
