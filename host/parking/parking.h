// Parking lots: the lots of parking.conf, and the calls parked in them. A call placed to a lot's
// exten is parked by its caller in the lot's first free space, until its caller hangs up or the
// lot's timeout passes on hlv_tvnow. Each change is published on the parking topic. Any thread.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace halvoran {

struct parking_lot {
  std::string name;
  std::string exten;
  unsigned start = 701;
  unsigned stop = 750;
  int timeout = 45;  // Seconds; 0 for none.
};

struct parked_call_view {
  std::string lot;
  unsigned space;
  std::string channel;  // "TECH/peer-%08x"
  std::string parker;   // "TECH/peer"
  std::string caller_name;
  std::string caller_number;
  time_t duration;   // Seconds parked so far.
  time_t remaining;  // Seconds to the timeout; 0 for none.
};

// The lots now, in file order.
std::vector<parking_lot> parking_lots();
// The calls parked now, in the order parked.
std::vector<parked_call_view> parked_calls();

// Registers or unregisters the host's ParkedCalls and Parkinglots actions.
bool parking_actions_register();
void parking_actions_unregister();

}  // namespace halvoran
