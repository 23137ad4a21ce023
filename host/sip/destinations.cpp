// The destinations that calls can have, asked in this order.
#include "host/sip/destinations.h"

#include "host/common.h"
#include "host/queues/queues.h"

namespace halvoran {
namespace {

constexpr call_destination destinations[] = {
    {queue_call_arrives, queue_call_leaves},
};

}  // namespace

std::span<const call_destination> call_destinations() { return destinations; }

}  // namespace halvoran
