// What the host's own families ask of the database beyond the modules' calls in halvoran/db.h.
// Any thread.
#pragma once

namespace halvoran {

// Puts an entry without waiting for the disk: it commits with the next change that does wait, or
// with the 256th that does not, and before any reading of the database and at the stop. For what
// a crash may lose because whoever wrote it writes it again. -1 when the database is stopped.
int db_put_soon(const char* family, const char* key, const char* value);

}  // namespace halvoran
