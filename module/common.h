// What every file of the phone module starts from: its names and its log. Any thread.
#pragma once

#include <atomic>

#include "halvoran/logger.h"
#include "support/object.h"
#include "support/text.h"

// The ordinary messages of the module, at its own logger level "KVEX".
#define KVEX_LOG(...) HLV_LOG(::zorbel::kvex_log_level, __VA_ARGS__)

// The same, only while the host's debug level is at least `level`.
#define KVEX_DEBUG(level, ...)                               \
  do {                                                       \
    if (hlv_debug_level() >= (level)) KVEX_LOG(__VA_ARGS__); \
  } while (false)

namespace zorbel {

using namespace support;

inline constexpr char phone_module_name[] = "res_zorbel_phone";
inline constexpr char phone_config_file[] = "res_zorbel_phone.conf";

// The id of the level "KVEX" while the module is loaded.
inline std::atomic<int> kvex_log_level = HLV_LOG_NOTICE;

}  // namespace zorbel
