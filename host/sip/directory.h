// What the two stacks know of their peers: the endpoints of pjsip.conf, the peers of sip.conf and
// users.conf, and the out-of-call message settings of sip.conf. The main thread loads it at the
// start and at each reload; any thread reads the snapshot in force, which never changes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "halvoran/res_pjsip.h"
#include "support/object.h"
#include "support/text.h"

// An endpoint of the PJSIP stack, a ho2 object that endpoint identifiers hand back.
struct hlv_sip_endpoint {
  std::string name;
  std::string context;
  std::string contact;  // Where messages to "pjsip:name" go; empty until it registers.
};

namespace halvoran {

// A peer of the SIP channel driver.
struct sip_peer {
  std::string name;
  std::string context;
  std::string contact;  // As for an endpoint.
  std::string secret;   // Empty: the peer is not challenged.
};

struct sip_directory {
  support::name_map<support::ref<hlv_sip_endpoint>> endpoints;
  support::name_map<sip_peer> peers;
  bool accept_outofcall_message = false;
  std::string outofcall_message_context;
};

// Reads the files again. What a malformed file would set stays as it was; the loader has named
// the file and its line.
void sip_directory_load();
void sip_directory_clear();

std::shared_ptr<const sip_directory> sip_directory_now();

// An endpoint by name, ignoring case; none when there is no such endpoint.
support::ref<hlv_sip_endpoint> sip_find_endpoint(std::string_view name);

}  // namespace halvoran
