#include "module/phone_auth.h"

#include <sys/time.h>

#include "halvoran/manager.h"
#include "halvoran/utils.h"
#include "module/common.h"
#include "module/phone_message/protocol.h"
#include "module/phone_message/transaction.h"
#include "module/res_zorbel_phone.h"
#include "support/container.h"
#include "support/manager.h"

namespace zorbel {
namespace {

constexpr unsigned problem_buckets = 37;
constexpr long expiry_seconds = 600;
constexpr int64_t alert_count = 5;
// An ActionID line, "ActionID: " and CR LF included, is at most this long in list events.
constexpr size_t max_action_id_line = 255;

struct auth_problem {
  std::string reason;
  std::string ip;
  std::string mac;
  std::string user_agent;
  timeval first{};
  timeval last{};
  int64_t count = 0;
};

container<auth_problem, &auth_problem::ip, key_case::exact> auth_problems;

// Whole seconds from `then` to `now`.
long seconds_since(const timeval& then, const timeval& now) {
  return static_cast<long>(now.tv_sec - then.tv_sec) - (now.tv_usec < then.tv_usec ? 1 : 0);
}

// The address of a response URI without its port. An IPv6 address stays whole, without brackets.
std::string source_address(const char* response_uri) {
  std::string uri = response_uri;
  const char* host = nullptr;
  phone_utils_parse_uri(uri.data(), &host, nullptr);
  std::string address = host;
  if (address.empty()) return address;
  char* bare = nullptr;
  char* port = nullptr;
  return hlv_sockaddr_split_hostport(address.data(), &bare, &port) && bare ? std::string(bare)
                                                                           : std::string(host);
}

ref<auth_problem> find_or_create(const std::string& address, const char* reason,
                                 const std::string& mac, const char* user_agent) {
  if (auto found = auth_problems.find(address)) return found;
  if (!reason || !user_agent) return nullptr;
  auto created = make_object<auth_problem>();
  created->reason = reason;
  created->ip = address;
  created->mac = mac;
  created->user_agent = user_agent;
  created->first = created->last = hlv_tvnow();
  return auth_problems.link_unique(*created);
}

std::string_view action_id(const manager_call& call) {
  constexpr size_t framing = std::char_traits<char>::length("ActionID: \r\n");
  return std::string_view(call.header("ActionID")).substr(0, max_action_id_line - framing);
}

}  // namespace

void action_kvex_show_incidents(const manager_call& call) {
  const timeval now = hlv_tvnow();
  call.start_list("KVEX incident list will follow");
  const auto problems = auth_problems.all();
  for (const auto& problem : problems) {
    manager_block block;
    {
      const object_lock lock(*problem);
      block.add("Event", "KVEXShowIncidentsList")
          .add_unless_empty("ActionID", action_id(call))
          .add("IPAddress", problem->ip)
          .add("MAC", problem->mac)
          .add("UserAgent", problem->user_agent)
          .add("SecondsFirstIncident", seconds_since(problem->first, now))
          .add("SecondsLastIncident", seconds_since(problem->last, now))
          .add("IncidentCount", problem->count)
          .add("Reason", problem->reason)
          .add("Blocking", problem->count >= alert_count ? "Yes" : "No")
          .add("AlertSent", "No");
    }
    call.send(block);
  }
  call.complete_list("KVEXShowIncidentsComplete", problems.size());
}

void action_kvex_remove_incident(const manager_call& call) {
  const std::string_view address = call.header("IPAddress");
  bool removed = false;
  if (address.empty()) {
    KVEX_LOG("HMI remove incident missing IPAddress\n");
  } else if (const auto problem = auth_problems.find(address)) {
    KVEX_LOG("HMI Removed incident for ip '%s'\n", problem->ip.c_str());
    removed = auth_problems.unlink(*problem);
  } else {
    KVEX_LOG("HMI requested removal for ip '%.*s' not found\n", static_cast<int>(address.size()),
             address.data());
  }
  call.send(manager_block()
                .add("Response", removed ? "Success" : "Failure")
                .add_unless_empty("ActionID", action_id(call)));
}

int phone_auth_init() {
  auth_problems.create(problem_buckets);
  if (auth_problems.get()) return 0;
  KVEX_LOG("Failed to allocate auth container\n");
  return -1;
}

void phone_auth_unload() { auth_problems.release(); }

int phone_auth_issue_alert(const phone_msg_transaction& transaction, const char* reason) {
  const hlv_msg* const request = transaction.first_msg.get();
  const char* const uri = request ? hlv_msg_get_var(request, header::response_uri) : nullptr;
  if (!uri || !*uri) {
    KVEX_LOG("Unable to process authorization problem with no uri\n");
    return -1;
  }
  const std::string address = source_address(uri);
  if (address.empty()) {
    KVEX_LOG("Failed to parse uri from authorization problem\n");
    return -1;
  }
  const auto problem =
      find_or_create(address, reason, transaction.mac, hlv_msg_get_var(request, "User-Agent"));
  if (!problem) {
    KVEX_LOG("Failed to create auth problem record\n");
    return -1;
  }
  const object_lock lock(*problem);
  problem->last = hlv_tvnow();
  ++problem->count;
  KVEX_LOG("Auth failed for ip '%s' mac '%s' reason '%s' count=%ld%s%s\n", address.c_str(),
           transaction.mac.c_str(), or_empty(reason).data(), static_cast<long>(problem->count),
           problem->count >= alert_count ? " ALERT" : "", "");
  return 0;
}

void phone_auth_expire_problems() {
  const timeval now = hlv_tvnow();
  for (const auto& problem : auth_problems.all()) {
    {
      const object_lock lock(*problem);
      if (seconds_since(problem->last, now) <= expiry_seconds) continue;
    }
    KVEX_LOG("Expiring auth incident for ip '%s' at count=%ld\n", problem->ip.c_str(),
             static_cast<long>(problem->count));
    auth_problems.unlink(*problem);
  }
}

}  // namespace zorbel
