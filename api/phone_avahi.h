// The announcement of this server on the local network by DNS-SD, as "_zorbelproxy._udp". Load,
// reload and unload call these from host threads; the announcement itself lives on the thread
// "avahi_thread".
#pragma once

namespace zorbel {

// Starts the thread and the client; the service is announced once the client runs.
void avahi_start();
// Announces again under the current settings, or starts when nothing runs.
void avahi_reload();
// Withdraws the service and ends the thread.
void avahi_stop();

}  // namespace zorbel
