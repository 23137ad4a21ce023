// INFO inside a call of the SIP channel driver.
#include "halvoran/channel.h"
#include "host/common.h"
#include "support/guarded.h"

// The SIP channel driver carries no calls yet, so no channel belongs to a call in progress and
// every INFO fails as it would once the call has ended. Calls will be found from the channel's
// private data, and the INFO sent in their dialog on the stack's thread.
int hlv_sipinfo_send(hlv_channel* channel, hlv_variable*, const char* content_type,
                     const char* body, void*) {
  if (!channel || (body && *body && !content_type)) return -1;
  return -1;
}
