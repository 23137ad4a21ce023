// The endpoints, auths and AORs of pjsip.conf: reading the file, telling the observers what a
// reload changed, and finding objects.
#include "host/sip/store/store.h"

#include <algorithm>
#include <array>
#include <optional>

#include "host/common.h"
#include "host/sip/store/observers.h"
#include "host/sip/store/tables.h"
#include "support/config.h"
#include "support/guarded.h"

using namespace halvoran;

namespace halvoran {

std::mutex tables_lock;
store_tables tables;

}  // namespace halvoran

namespace {

// The types that pjsip.conf holds, in the order in which a reload tells of them: an endpoint's
// observer then finds the auths and AORs that it names as they now are.
struct file_type {
  const char* name;
  object_map store_tables::*table;
};
constexpr file_type file_types[] = {
    {"auth", &store_tables::auths},
    {"aor", &store_tables::aors},
    {"endpoint", &store_tables::endpoints},
};

using file_objects = std::array<object_map, std::size(file_types)>;

ref<sorcery_object> make_of_type(std::string_view type, std::string id) {
  if (type == "endpoint") {
    return ref<sorcery_object>::adopt(
        make_object<hlv_sip_endpoint>("endpoint", std::move(id)).release());
  }
  return make_object<sorcery_object>(std::string(type), std::move(id));
}

// None for a malformed file, which the loader has named.
std::optional<file_objects> read_file() {
  const config pjsip = config::load("pjsip.conf", "res_pjsip.so");
  if (pjsip.invalid()) return std::nullopt;
  file_objects read;
  for (const section each : pjsip.sections()) {
    const std::string type = to_lower(each.value("type"));
    const auto kind = std::ranges::find_if(
        file_types, [&](const file_type& known) { return known.name == type; });
    if (kind == std::end(file_types)) continue;
    ref<sorcery_object> object = make_of_type(type, each.name());
    for (const hlv_variable& variable : each.variables()) {
      if (iequals(variable.name, "type")) continue;
      object->set_field(to_lower(variable.name), or_empty(variable.value));
    }
    object->seal();
    read[kind - std::begin(file_types)].insert_or_assign(each.name(), std::move(object));
  }
  return read;
}

// Under tables_lock, so that the changes are queued in the order they take effect.
void replace(object_map& current, object_map next, const char* type) {
  for (auto& [id, object] : next) {
    const auto found = current.find(id);
    if (found == current.end()) {
      store_post(store_change::created, type, object);
    } else if (found->second->id() != object->id() || found->second->fields() != object->fields()) {
      store_post(store_change::updated, type, object);
    } else {
      object = found->second;  // What did not change stays the same object.
    }
  }
  for (const auto& [id, object] : current) {
    if (!next.contains(id)) store_post(store_change::deleted, type, object);
  }
  current.swap(next);
  store_post(store_change::loaded, type, nullptr);
  // What was replaced is dropped here, under the lock; destroying an object runs no module code.
}

}  // namespace

namespace halvoran {

object_map* table_of(std::string_view type) {
  if (iequals(type, "endpoint")) return &tables.endpoints;
  if (iequals(type, "auth")) return &tables.auths;
  if (iequals(type, "aor")) return &tables.aors;
  if (iequals(type, "contact")) return &tables.contacts;
  return nullptr;
}

std::vector<std::string_view> list_items(std::string_view list) {
  std::vector<std::string_view> items;
  for (const std::string_view each : split(list, ',')) {
    if (!trim(each).empty()) items.push_back(trim(each));
  }
  return items;
}

void sip_store_reload() {
  std::optional<file_objects> read = read_file();
  if (!read) return;
  const std::scoped_lock lock(tables_lock);
  for (size_t i = 0; i < std::size(file_types); ++i) {
    replace(tables.*file_types[i].table, std::move((*read)[i]), file_types[i].name);
  }
}

bool sip_store_start() {
  if (!store_thread_start()) {
    HLV_LOG(HLV_LOG_ERROR, "Unable to start the thread of the PJSIP object store\n");
    return false;
  }
  sip_store_reload();
  return true;
}

void sip_store_stop() {
  store_thread_stop();
  contacts_clear();
  store_tables dropped;
  const std::scoped_lock lock(tables_lock);
  std::swap(dropped.endpoints, tables.endpoints);
  std::swap(dropped.auths, tables.auths);
  std::swap(dropped.aors, tables.aors);
}

ref<sorcery_object> sip_store_find(std::string_view type, std::string_view id) {
  const std::scoped_lock lock(tables_lock);
  object_map* const table = table_of(type);
  if (!table) return nullptr;
  const auto found = table->find(id);
  if (found == table->end() || found->second->lapsed(store_now_us())) return nullptr;
  return found->second;
}

ref<hlv_sip_endpoint> sip_find_endpoint(std::string_view name) {
  ref<sorcery_object> found = sip_store_find("endpoint", name);
  return ref<hlv_sip_endpoint>::adopt(static_cast<hlv_sip_endpoint*>(found.release()));
}

std::optional<sip_endpoint_view> sip_endpoint_lookup(std::string_view name) {
  const ref<hlv_sip_endpoint> endpoint = sip_find_endpoint(name);
  if (!endpoint) return std::nullopt;
  sip_endpoint_view view{.name = endpoint->id(), .context = endpoint->context()};
  const std::string auth_field = endpoint->field("auth");
  const std::vector<std::string_view> auths = list_items(auth_field);
  if (!auths.empty()) {
    if (const ref<sorcery_object> auth = sip_store_find("auth", auths.front())) {
      view.auth = auth->id();
      view.username = auth->field("username");
      view.password = auth->field("password");
    }
  }
  const std::string aors = endpoint->field("aors");
  for (const std::string_view each : list_items(aors)) {
    if (const ref<sorcery_object> aor = sip_store_find("aor", each)) view.aors.push_back(aor->id());
  }
  return view;
}

}  // namespace halvoran

void hlv_sip_for_each_aor(const char* aors, int (*visit)(void* aor, void* data), void* data) {
  if (!aors || !visit) return;
  guarded([&] {
    for (const std::string_view each : list_items(aors)) {
      const ref<sorcery_object> aor = sip_store_find("aor", each);
      if (aor && visit(aor.get(), data) != 0) return;
    }
  });
}
