// The store's objects and the calls by which modules make, fill and read them.
#include <algorithm>
#include <type_traits>

#include "halvoran/config.h"
#include "host/common.h"
#include "host/sip/stack.h"
#include "host/sip/store/store.h"
#include "host/sip/store/tables.h"
#include "support/config.h"
#include "support/guarded.h"

using namespace halvoran;

// Modules see the object as a void pointer, which must be the very pointer that the host
// allocated, whether it was made as an endpoint or as any other object.
static_assert(std::is_standard_layout_v<hlv_sip_endpoint>);

// There is one store; modules get a handle to it only to pass it back.
struct hlv_sorcery {};
// Nor does a module look inside the stack.
struct pjsip_endpoint {};

namespace {

hlv_sorcery the_store;
pjsip_endpoint the_stack;

const sorcery_object& object_of(const void* object) {
  return *static_cast<const sorcery_object*>(object);
}

}  // namespace

namespace halvoran {

std::string sorcery_object::field(std::string_view name) const {
  const std::scoped_lock lock(lock_);
  const auto found = std::ranges::find(fields_, name, &sorcery_fields::value_type::first);
  return found == fields_.end() ? std::string() : found->second;
}

sorcery_fields sorcery_object::fields() const {
  const std::scoped_lock lock(lock_);
  return fields_;
}

bool sorcery_object::set_field(std::string_view name, std::string_view value) {
  const std::scoped_lock lock(lock_);
  if (sealed_) return false;
  const auto found = std::ranges::find(fields_, name, &sorcery_fields::value_type::first);
  if (found == fields_.end()) {
    fields_.emplace_back(name, value);
  } else {
    found->second = value;
  }
  return true;
}

void sorcery_object::seal() {
  const std::scoped_lock lock(lock_);
  sealed_ = true;
}

}  // namespace halvoran

std::string hlv_sip_endpoint::context() const { return non_empty_or(field("context"), "default"); }

void* hlv_sorcery_alloc(hlv_sorcery* sorcery, const char* type, const char* id) {
  if (!sorcery || !type) return nullptr;
  return guarded_or(static_cast<void*>(nullptr), [&]() -> void* {
    if (iequals(type, "endpoint")) {
      return make_object<hlv_sip_endpoint>("endpoint", std::string(or_empty(id))).release();
    }
    {
      const std::scoped_lock lock(tables_lock);
      if (!table_of(type)) return nullptr;
    }
    return make_object<sorcery_object>(to_lower(type), std::string(or_empty(id))).release();
  });
}

int hlv_sorcery_objectset_apply(hlv_sorcery* sorcery, void* object, const hlv_variable* fields) {
  if (!sorcery || !object) return -1;
  return guarded_or(-1, [&] {
    auto& target = *static_cast<sorcery_object*>(object);
    for (const hlv_variable* each = fields; each; each = each->next) {
      if (!each->name || !*each->name) return -1;
      if (!target.set_field(each->name, or_empty(each->value))) return -1;
    }
    return 0;
  });
}

void* hlv_sorcery_retrieve_by_id(hlv_sorcery* sorcery, const char* type, const char* id) {
  if (!sorcery || !type || !id) return nullptr;
  return guarded_or(static_cast<void*>(nullptr),
                    [&]() -> void* { return sip_store_find(type, id).release(); });
}

const char* hlv_sorcery_object_get_id(const void* object) {
  return object ? object_of(object).id().c_str() : nullptr;
}

hlv_variable* hlv_sorcery_objectset_create2(hlv_sorcery* sorcery, const void* object, unsigned) {
  if (!sorcery || !object) return nullptr;
  return guarded_or(static_cast<hlv_variable*>(nullptr), [&] {
    variable_list head;
    hlv_variable* tail = nullptr;
    for (const auto& [name, value] : object_of(object).fields()) {
      variable_list added = make_variable(name.c_str(), value.c_str());
      hlv_variable* const last = added.get();
      if (tail) {
        tail->next = added.release();
      } else {
        head = std::move(added);
      }
      tail = last;
    }
    return head.release();
  });
}

hlv_sorcery* hlv_sip_get_sorcery(void) { return &the_store; }

pjsip_endpoint* hlv_sip_get_pjsip_endpoint(void) {
  return sip_listen_address(sip_tech::pjsip).empty() ? nullptr : &the_stack;
}
