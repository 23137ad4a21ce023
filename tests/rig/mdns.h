// DNS-SD for real, without a packet leaving the machine: two network namespaces joined by a veth
// pair, each with a private /run, its own system bus and its own avahi-daemon. The host under test
// runs on one side ("here"), other publishers on the other ("there"). One thread at a time; needs
// root.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace rig {

class mdns_link {
 public:
  enum side { here, there };

  // Makes both sides with their buses and daemons; unavailable() tells why when it could not.
  mdns_link();
  mdns_link(const mdns_link&) = delete;
  mdns_link& operator=(const mdns_link&) = delete;
  ~mdns_link();

  // Empty once the link stands, else the reason why it does not.
  const std::string& unavailable() const { return unavailable_; }

  // `arguments` as a command that runs them inside that side's namespaces.
  std::vector<std::string> inside(side where, const std::vector<std::string>& arguments) const;

  // The system bus of that side; start waits until it listens. A daemon needs the bus when it
  // starts. False when it did not.
  bool start_bus(side where);
  void stop_bus(side where);

  // The daemon of that side; start waits until it answers clients. False when it did not.
  bool start_daemon(side where);
  void stop_daemon(side where);

  // A service as the daemon here has resolved it.
  struct service {
    std::string name;
    std::string host;
    int port = 0;
    std::vector<std::string> txt;
  };
  // Every service of `type` that the daemon here knows now, of either side.
  std::vector<service> browse(const std::string& type) const;

 private:
  struct end;
  std::string make_end(side where);

  scratch_folder folder_;
  std::unique_ptr<end> ends_[2];
  std::string unavailable_;
};

}  // namespace rig
