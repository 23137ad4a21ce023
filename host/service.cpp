// The boot order of the host's families.
#include "host/service.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "host/common.h"

namespace halvoran {
namespace {

std::vector<service>& registered() {
  static std::vector<service> services;
  return services;
}

host_settings running_settings;
// A console may reload while the main thread still boots, once the CLI service runs.
std::mutex started_lock;
std::vector<const service*> started;

}  // namespace

service_registration::service_registration(const service& added) {
  auto& services = registered();
  services.insert(
      std::upper_bound(services.begin(), services.end(), added,
                       [](const service& a, const service& b) { return a.order < b.order; }),
      added);
}

bool boot(const host_settings& settings) {
  running_settings = settings;
  for (const service& each : registered()) {
    if (!each.start(running_settings)) {
      shutdown();
      return false;
    }
    const std::scoped_lock lock(started_lock);
    started.push_back(&each);
  }
  return true;
}

void shutdown() {
  for (;;) {
    std::unique_lock lock(started_lock);
    if (started.empty()) return;
    const service* const last = started.back();
    started.pop_back();
    lock.unlock();
    last->stop();
  }
}

void reload_services() {
  std::unique_lock lock(started_lock);
  const std::vector<const service*> running = started;
  lock.unlock();
  for (const service* each : running) {
    if (each->reload) each->reload();
  }
}

const host_settings& settings() { return running_settings; }

}  // namespace halvoran
