// Reading halvoran.conf into the settings that the services boot from. Main thread.
#pragma once

#include "host/service.h"

namespace halvoran {

// Fills the listeners and the manager account of `settings` from halvoran.conf in
// `settings.config_directory`. False, having logged one line that says why, when the file is
// missing or malformed or names a setting that does not exist.
bool read_host_settings(host_settings& settings);

}  // namespace halvoran
