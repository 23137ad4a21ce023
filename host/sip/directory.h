// What the SIP channel driver knows of its peers: the peers of sip.conf and users.conf, and the
// out-of-call message settings of sip.conf. The PJSIP stack's endpoints are in its object store,
// host/sip/store/store.h. The main thread loads it at the start and at each reload; any thread
// reads the snapshot in force, which never changes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/sip/store/store.h"
#include "support/text.h"

namespace halvoran {

// A peer of the SIP channel driver.
struct sip_peer {
  std::string name;
  std::string context;
  std::string secret;  // Empty: the peer is not challenged.
};

struct sip_directory {
  support::name_map<sip_peer> peers;
  bool accept_outofcall_message = false;
  std::string outofcall_message_context;
};

// Reads the files again. What a malformed file would set stays as it was; the loader has named
// the file and its line.
void sip_directory_load();
void sip_directory_clear();

std::shared_ptr<const sip_directory> sip_directory_now();

}  // namespace halvoran
