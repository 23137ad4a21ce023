// What every file of the stand-in host starts from.
#pragma once

#include "halvoran/logger.h"
#include "support/object.h"
#include "support/text.h"

namespace halvoran {

using namespace support;

}  // namespace halvoran
