// Presence states of custom providers: the dialplan function PRESENCE_STATE writes and reads them,
// and the database keeps them across restarts.
#include "halvoran/presence.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "halvoran/db.h"
#include "host/common.h"
#include "host/db.h"
#include "host/pbx/variables.h"
#include "host/service.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

constexpr char family[] = "CustomPresence";
constexpr std::string_view custom_prefix = "CustomPresence:";

constexpr const char* state_names[] = {"not_set", "unavailable", "available", "away",
                                       "xa",      "chat",        "dnd",       "invalid"};

struct stored_state {
  hlv_presence state = HLV_PRESENCE_NOT_SET;
  std::string subtype;
  std::string message;
};

// The database is the record; this copy spares a query for each read.
std::mutex states_lock;
std::unordered_map<std::string, stored_state> states;

// "state,subtype,message"; absent when the state is not one of the names.
std::optional<stored_state> parse(std::string_view value) {
  const std::vector<std::string_view> fields = split(value, ',');
  const hlv_presence state = hlv_presence_state_val(std::string(trim(fields[0])).c_str());
  if (state == HLV_PRESENCE_INVALID || state == HLV_PRESENCE_NOT_SET) return std::nullopt;
  stored_state parsed{.state = state};
  if (fields.size() > 1) parsed.subtype = fields[1];
  // The message may hold commas of its own.
  if (fields.size() > 2) parsed.message = value.substr(value.find(',', value.find(',') + 1) + 1);
  return parsed;
}

// The name of a custom provider, or absent for a provider of another kind.
std::optional<std::string> custom_name(std::string_view provider) {
  if (!istarts_with(provider, custom_prefix)) return std::nullopt;
  std::string name(trim(provider.substr(custom_prefix.size())));
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<stored_state> state_of(const std::string& name) {
  const std::scoped_lock lock(states_lock);
  const auto found = states.find(name);
  if (found == states.end()) return std::nullopt;
  return found->second;
}

int write_presence(run_frame*, std::string_view arguments, std::string_view value) {
  const std::optional<std::string> name = custom_name(arguments);
  if (!name) {
    HLV_LOG(HLV_LOG_WARNING, "PRESENCE_STATE can only set a CustomPresence provider\n");
    return -1;
  }
  const std::optional<stored_state> parsed = parse(value);
  if (!parsed) {
    HLV_LOG(HLV_LOG_WARNING, "'%.*s' is not a presence state\n", static_cast<int>(value.size()),
            value.data());
    return -1;
  }
  const std::scoped_lock lock(states_lock);
  // A provider's first state is a default that a crash may lose: the provider is then unset
  // again, as it was, and gets its default anew. An office's first start sets thousands of them,
  // which thus share a few syncs. A change of a state that is stored waits for the disk.
  const std::string text(value);
  const int written = states.contains(*name) ? hlv_db_put(family, name->c_str(), text.c_str())
                                             : db_put_soon(family, name->c_str(), text.c_str());
  if (written != 0) return -1;
  states.insert_or_assign(*name, *parsed);
  return 0;
}

// PRESENCE_STATE(provider,field): the field is value (the state's name), subtype or message.
std::optional<std::string> read_presence(run_frame*, std::string_view arguments) {
  const halves parts = split_once(arguments, ',');
  const std::string_view field = trim(parts.tail.value_or("value"));
  const std::optional<std::string> name = custom_name(trim(parts.head));
  const std::optional<stored_state> found = name ? state_of(*name) : std::nullopt;
  const stored_state shown = found.value_or(stored_state{});
  if (iequals(field, "subtype")) return shown.subtype;
  if (iequals(field, "message")) return shown.message;
  return std::string(hlv_presence_state2str(shown.state));
}

bool start(const host_settings&) {
  {
    const std::scoped_lock lock(states_lock);
    states.clear();
    const handle<hlv_db_entry, hlv_db_freetree> tree(hlv_db_gettree(family));
    for (const hlv_db_entry* entry = tree.get(); entry; entry = entry->next) {
      const std::string_view key = entry->key;
      const std::optional<stored_state> parsed = parse(entry->data);
      if (parsed) states.insert_or_assign(std::string(key.substr(key.rfind('/') + 1)), *parsed);
    }
  }
  return register_function("PRESENCE_STATE", {read_presence, write_presence});
}

void stop() {
  unregister_function("PRESENCE_STATE");
  const std::scoped_lock lock(states_lock);
  states.clear();
}

const service_registration registered{{"presence", order_presence, start, stop}};

char* copy_of(const std::string& text) { return allocated(strdup(text.c_str())); }

}  // namespace

hlv_presence hlv_presence_state(const char* provider, char** subtype, char** message) {
  if (subtype) *subtype = nullptr;
  if (message) *message = nullptr;
  return guarded_or(HLV_PRESENCE_INVALID, [&] {
    const std::optional<std::string> name = custom_name(or_empty(provider));
    if (!name) return HLV_PRESENCE_INVALID;
    const std::optional<stored_state> found = state_of(*name);
    if (!found) return HLV_PRESENCE_NOT_SET;
    if (subtype) *subtype = copy_of(found->subtype);
    if (message) *message = copy_of(found->message);
    return found->state;
  });
}

const char* hlv_presence_state2str(hlv_presence state) {
  const auto index = static_cast<size_t>(state);
  return index < std::size(state_names) ? state_names[index] : state_names[HLV_PRESENCE_INVALID];
}

hlv_presence hlv_presence_state_val(const char* text) {
  for (size_t index = 0; index < std::size(state_names); ++index) {
    if (iequals(or_empty(text), state_names[index])) return static_cast<hlv_presence>(index);
  }
  return HLV_PRESENCE_INVALID;
}
