// The host's own manager actions on parking: ParkedCalls and Parkinglots, each a list of events.
#include "host/common.h"
#include "host/manager/host_actions.h"
#include "host/parking/parking.h"
#include "support/manager.h"

namespace halvoran {
namespace {

void parked_calls_action(const manager_call& call) {
  const std::vector<parked_call_view> parked = parked_calls();
  call.start_list("Parked calls will follow");
  for (const parked_call_view& each : parked) {
    call.send(manager_block()
                  .add("Event", "ParkedCall")
                  .add_unless_empty("ActionID", call.header("ActionID"))
                  .add("Parkinglot", each.lot)
                  .add("ParkingSpace", static_cast<int64_t>(each.space))
                  .add("ParkeeChannel", each.channel)
                  .add("ParkeeCallerIDNum", each.caller_number)
                  .add("ParkeeCallerIDName", each.caller_name)
                  .add("ParkerDialString", each.parker)
                  .add("ParkingDuration", static_cast<int64_t>(each.duration))
                  .add("ParkingTimeout", static_cast<int64_t>(each.remaining)));
  }
  call.complete_list("ParkedCallsComplete", parked.size());
}

void parking_lots_action(const manager_call& call) {
  const std::vector<parking_lot> lots = parking_lots();
  call.start_list("Parking lots will follow");
  for (const parking_lot& each : lots) {
    call.send(manager_block()
                  .add("Event", "Parkinglot")
                  .add_unless_empty("ActionID", call.header("ActionID"))
                  .add("Name", each.name)
                  .add("StartSpace", static_cast<int64_t>(each.start))
                  .add("StopSpace", static_cast<int64_t>(each.stop))
                  .add("Timeout", static_cast<int64_t>(each.timeout)));
  }
  call.complete_list("ParkinglotsComplete", lots.size());
}

constexpr manager::host_action actions[] = {
    {"ParkedCalls", manager_action<parked_calls_action>},
    {"Parkinglots", manager_action<parking_lots_action>},
};

}  // namespace

bool parking_actions_register() { return manager::register_actions(actions); }

void parking_actions_unregister() { manager::unregister_actions(actions); }

}  // namespace halvoran
