// The files that the host's SIP channel driver and voicemail read under their module names, read
// again once the modules have loaded, and at each `config reload`: in a production host those
// drivers load after the resource modules, so hooks that a module registers see their files at
// boot, and after every reload.
#include "host/common.h"
#include "host/config/loader.h"
#include "host/service.h"

namespace halvoran {
namespace {

// sip.conf and users.conf are read for chan_sip by the SIP family itself at each reload.
constexpr struct {
  const char* file;
  const char* module;
  bool at_reload;
} module_files[] = {
    {"sip.conf", "chan_sip.so", false},
    {"users.conf", "chan_sip.so", false},
    {"voicemail.conf", "app_voicemail.so", true},
    {"users.conf", "app_voicemail.so", true},
};

void load_files(bool reloading) {
  for (const auto& each : module_files) {
    if (!reloading || each.at_reload) load_config(each.file, each.module);
  }
}

bool start(const host_settings&) {
  load_files(false);
  return true;
}

void stop() {}

void reload() { load_files(true); }

const service_registration registered{{"module files", order_module_files, start, stop, reload}};

}  // namespace
}  // namespace halvoran
