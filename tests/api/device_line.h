// A phone's line registered by the simulated phone itself, its contact at the phone's own socket,
// so that what the host sends to the line (a parked call's notice) reaches the phone. The thread
// that owns the phone only.
#pragma once

#include <string>

#include "tests/phone/device.h"

namespace zorbel::line {

// Registers `user` for ten minutes with `user_agent`, through the stack that `device` talks to.
// Returns the status of the answer.
inline int register_device(phone::device& device, const std::string& user,
                           const std::string& user_agent) {
  phone::sip_message request = device.message_of({});
  request.method = "REGISTER";
  const std::string server =
      device.options().server.address + ":" + std::to_string(device.options().server.port);
  const std::string here = device.local().address + ":" + std::to_string(device.local().port);
  request.uri = "sip:" + server;
  request.set("From", "<sip:" + user + "@" + server + ">;tag=" + user);
  request.set("To", "<sip:" + user + "@" + server + ">");
  request.set("Contact", "<sip:" + user + "@" + here + ">");
  request.set("CSeq", "1 REGISTER");
  request.set("User-Agent", user_agent);
  request.set("Expires", "600");
  for (const char* gone : {"X-Zorbel-User-Agent", "Content-Type"}) request.remove(gone);
  return device.send_sip(request);
}

}  // namespace zorbel::line
