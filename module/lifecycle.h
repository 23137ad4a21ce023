// Starting, reloading and stopping the module as a whole. The host calls the entries of the
// module record one at a time; nothing else calls these.
#pragma once

struct hlv_module_info;

namespace zorbel {

// Keeps the record whose handle phone_module_self returns.
void phone_module_set_info(hlv_module_info* info);

// The three entries of the module record: HLV_MODULE_LOAD_* for the first, 0 or not for reload,
// and always 0 for unload.
int load_module();
int reload();
int unload_module();

}  // namespace zorbel
