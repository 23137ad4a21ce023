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

void forget_old(records& each, clock::time_point now) {
  while (!each.by_age.empty() &&
         (each.by_age.size() > most_kept || now - each.by_age.front().first > kept_for)) {
    each.status_of.erase(each.by_age.front().second);
    each.by_age.pop_front();
  }
}

}  // namespace

// A request and its retransmissions share the top Via's branch, the Call-ID and the CSeq.
std::string sip_answer_key(const sip_t& sip) {
  const char* const branch = sip.sip_via ? sip.sip_via->v_branch : nullptr;
  return format("%s %u %s", sip.sip_call_id ? sip.sip_call_id->i_id : "",
                sip.sip_cseq ? sip.sip_cseq->cs_seq : 0u, branch ? branch : "");
}

std::optional<int> sip_answered_before(sip_tech tech, const std::string& key) {
  records& each = kept[static_cast<int>(tech)];
  forget_old(each, clock::now());
  const auto found = each.status_of.find(key);
  if (found == each.status_of.end()) return std::nullopt;
  return found->second;
}

void sip_keep_answer(sip_tech tech, const std::string& key, int status) {
  records& each = kept[static_cast<int>(tech)];
  if (const auto found = each.status_of.find(key); found != each.status_of.end()) {
    found->second = status;
    return;
  }
  // The age comes first, so that a record is never kept without one.
  each.by_age.emplace_back(clock::now(), key);
  try {
    each.status_of.emplace(key, status);
  } catch (...) {
    each.by_age.pop_back();
    throw;
  }
  forget_old(each, clock::now());
}

void sip_change_answer(sip_tech tech, const std::string& key, int status) noexcept {
  records& each = kept[static_cast<int>(tech)];
  const auto found = each.status_of.find(key);
  if (found != each.status_of.end()) found->second = status;
}

}  // namespace halvoran
