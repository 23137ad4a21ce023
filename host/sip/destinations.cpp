// The table of call destinations.
#include "host/sip/destinations.h"

#include <vector>

#include "host/common.h"

namespace halvoran {
namespace {

// Filled before main and read only after, so it needs no lock.
std::vector<call_destination>& destinations() {
  static std::vector<call_destination> registered;
  return registered;
}

}  // namespace

destination_registration::destination_registration(const call_destination& added) {
  destinations().push_back(added);
}

const call_destination* offer_call(const call_arrival& call) {
  for (const call_destination& each : destinations()) {
    if (each.enter(call)) return &each;
  }
  return nullptr;
}

}  // namespace halvoran
