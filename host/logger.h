// The host's side of the log: the levels that the console sets. Any thread.
#pragma once

namespace halvoran {

void set_debug_level(int level);
void set_verbose_level(int level);

}  // namespace halvoran
