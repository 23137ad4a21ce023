#include "host/sip/answered.h"

#include <chrono>
#include <deque>
#include <string>
#include <unordered_map>

#include "host/common.h"

namespace halvoran {
namespace {

using clock = std::chrono::steady_clock;

// As long as a finished transaction over UDP lasts: 64 times T1.
constexpr auto kept_for = std::chrono::seconds(32);
// Bounds the records under a flood; the oldest go first.
constexpr size_t most_kept = 1u << 17;

struct records {
  std::unordered_map<std::string, int> status_of;
  std::deque<std::pair<clock::time_point, std::string>> by_age;
};

records kept[2];

// A request and its retransmissions share the top Via's branch, the Call-ID and the CSeq.
std::string key_of(const sip_t& sip) {
  const char* const branch = sip.sip_via ? sip.sip_via->v_branch : nullptr;
  return format("%s %u %s", sip.sip_call_id ? sip.sip_call_id->i_id : "",
                sip.sip_cseq ? sip.sip_cseq->cs_seq : 0u, branch ? branch : "");
}

void forget_old(records& each, clock::time_point now) {
  while (!each.by_age.empty() &&
         (each.by_age.size() > most_kept || now - each.by_age.front().first > kept_for)) {
    each.status_of.erase(each.by_age.front().second);
    each.by_age.pop_front();
  }
}

}  // namespace

std::optional<int> sip_answered_before(sip_tech tech, const sip_t& sip) {
  records& each = kept[static_cast<int>(tech)];
  forget_old(each, clock::now());
  const auto found = each.status_of.find(key_of(sip));
  if (found == each.status_of.end()) return std::nullopt;
  return found->second;
}

void sip_keep_answer(sip_tech tech, const sip_t& sip, int status) {
  records& each = kept[static_cast<int>(tech)];
  std::string key = key_of(sip);
  const auto [kept_before, added] = each.status_of.try_emplace(key, status);
  if (!added) {
    kept_before->second = status;
    return;
  }
  each.by_age.emplace_back(clock::now(), std::move(key));
  forget_old(each, clock::now());
}

}  // namespace halvoran
