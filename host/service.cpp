// The boot order of the host's families.
#include "host/service.h"

#include <algorithm>
#include <vector>

#include "host/common.h"

namespace halvoran {
namespace {

std::vector<service>& registered() {
  static std::vector<service> services;
  return services;
}

host_settings running_settings;
std::vector<const service*> started;

}  // namespace

service_registration::service_registration(const service& added) {
  auto& services = registered();
  services.insert(std::upper_bound(services.begin(), services.end(), added,
                                   [](const service& a, const service& b) {
                                     return a.order < b.order;
                                   }),
                  added);
}

bool boot(const host_settings& settings) {
  running_settings = settings;
  for (const service& each : registered()) {
    if (!each.start(running_settings)) {
      shutdown();
      return false;
    }
    started.push_back(&each);
  }
  return true;
}

void shutdown() {
  while (!started.empty()) {
    const service* const last = started.back();
    started.pop_back();
    last->stop();
  }
}

void reload_services() {
  for (const service* each : started) {
    if (each->reload) each->reload();
  }
}

const host_settings& settings() { return running_settings; }

}  // namespace halvoran
