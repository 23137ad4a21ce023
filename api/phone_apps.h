// The module's dialplan applications. "ZorbelVoicemailPlayback" plays one voicemail message with
// "#" and "*" to skip and tells the phone each new position by an INFO inside the call;
// "ZorbelControlPlayback" plays any sound with keys of the dialplan's choosing and leaves the
// outcome in channel variables. The host runs both on the thread of the channel that executes
// them, and keeps the module in use meanwhile.
#pragma once

namespace zorbel {

// Registers both applications. 0, or non-zero with neither registered. At module start.
int phone_apps_load();
// Unregisters them: 0, or non-zero when one was not registered. At module stop.
int phone_apps_unload();

// Plays one message; its arguments are the mailbox ("box" or "box@context"), the folder and the
// host's message id.
inline constexpr char vm_play_application[] = "ZorbelVoicemailPlayback";

}  // namespace zorbel
