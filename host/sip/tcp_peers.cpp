// Recent TCP peers, a bounded set for each stack: the oldest is forgotten first, so that a flood of
// connections cannot make it grow.
#include "host/sip/tcp_peers.h"

#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>

#include "host/common.h"

namespace halvoran {
namespace {

constexpr size_t most_peers = 65536;

struct peers {
  std::mutex lock;
  std::unordered_set<std::string> known;
  std::deque<std::string> by_age;  // May hold addresses that were forgotten since.
};

peers& of(sip_tech tech) {
  static peers stacks[2];
  return stacks[tech == sip_tech::pjsip ? 0 : 1];
}

}  // namespace

void tcp_peer_note(sip_tech tech, std::string_view address, bool tcp) {
  if (address.empty()) return;
  peers& set = of(tech);
  const std::scoped_lock lock(set.lock);
  if (!tcp) {
    set.known.erase(std::string(address));
    return;
  }
  if (!set.known.emplace(address).second) return;
  set.by_age.emplace_back(address);
  while (set.by_age.size() > most_peers) {
    set.known.erase(set.by_age.front());
    set.by_age.pop_front();
  }
}

bool tcp_peer_known(sip_tech tech, std::string_view address) {
  peers& set = of(tech);
  const std::scoped_lock lock(set.lock);
  return set.known.contains(std::string(address));
}

}  // namespace halvoran
