// The module record of res_zorbel_phone, which the host finds when it opens the library.
#include "module/res_zorbel_phone.h"

#include "halvoran/module.h"
#include "module/lifecycle.h"

namespace {

hlv_module_info phone_module = {
    .self = nullptr,
    .load = zorbel::load_module,
    .reload = zorbel::reload,
    .unload = zorbel::unload_module,
    .name = "res_zorbel_phone",
    .description = "Zorbel Phone Module for Halvoran",
    .key = HALVORAN_MODULE_KEY,
    // The companion calls what this module exports, and loads after it.
    .flags = HLV_MODFLAG_GLOBAL_SYMBOLS | HLV_MODFLAG_LOAD_ORDER,
    .load_priority = 128,
    .support_level = HLV_MODULE_SUPPORT_EXTENDED,
};

[[gnu::constructor]] void register_module() {
  zorbel::phone_module_set_info(&phone_module);
  hlv_module_register(&phone_module);
}

}  // namespace
