// The applications that priorities run: the host's own and those of modules. Any thread.
#pragma once

#include <string_view>

#include "host/pbx/variables.h"

namespace halvoran {

// An application of the host that substitutes its own data, after splitting it into arguments, so
// that no substituted value can add an argument.
using host_application = int (*)(run_frame& frame, std::string_view data);

// False when the name (which ignores case) is taken.
bool register_host_application(std::string_view name, host_application execute);
// Waits for the calls under way.
void unregister_host_application(std::string_view name);

// Runs `name` with the priority's unsubstituted `data`. A module's application receives the data
// substituted (or as it is, without `substitute_data`), and the run's channel; its module is in
// use meanwhile. A negative result, or an application that does not exist or whose module is
// going, ends the run.
int execute_application(run_frame& frame, std::string_view name, std::string_view data,
                        bool substitute_data = true);

}  // namespace halvoran
