// Recent TCP peers, a bounded set for each stack: the oldest is forgotten first, so that a flood of
// connections cannot make it grow.
#include "host/sip/tcp_peers.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "host/common.h"

namespace halvoran {
namespace {

constexpr size_t most_peers = 65536;

struct peers {
  std::mutex lock;
  // Each address with the number of the note that made it known, which stands beside it in
  // `by_age` too. An address forgotten and noted again gets a new number, so that the record of
  // its first note, when it is the oldest, forgets nothing.
  std::unordered_map<std::string, uint64_t> known;
  std::deque<std::pair<uint64_t, std::string>> by_age;
  uint64_t notes = 0;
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
  std::string key(address);
  if (set.known.contains(key)) return;
  // The age comes first, so that an address is never known without one.
  set.by_age.emplace_back(set.notes, key);
  set.known.emplace(std::move(key), set.notes++);
  while (set.by_age.size() > most_peers) {
    const auto& [note, oldest] = set.by_age.front();
    if (const auto found = set.known.find(oldest);
        found != set.known.end() && found->second == note)
      set.known.erase(found);
    set.by_age.pop_front();
  }
}

bool tcp_peer_known(sip_tech tech, std::string_view address) {
  peers& set = of(tech);
  const std::scoped_lock lock(set.lock);
  return set.known.contains(std::string(address));
}

}  // namespace halvoran
