// What every file of the companion starts from: the owners of support, the phone module's exports
// and the names the companion goes by. Any thread.
//
// The companion logs at the host's own levels, never at the phone module's.
#pragma once

#include "halvoran/logger.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"
#include "support/handle.h"
#include "support/object.h"
#include "support/text.h"

namespace companion {

using namespace support;
using namespace zorbel;

inline constexpr char companion_module_name[] = "res_pjsip_endpoint_identifier_kvex";
inline constexpr char phone_module_name[] = "res_zorbel_phone";
inline constexpr char phone_config_file[] = "res_zorbel_phone.conf";

}  // namespace companion
