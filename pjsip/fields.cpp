#include "pjsip/fields.h"

#include <algorithm>

#include "halvoran/config.h"
#include "halvoran/res_pjsip.h"
#include "halvoran/sorcery.h"
#include "support/chain.h"
#include "support/config.h"

namespace companion {

object_ref pjsip_retrieve(const char* type, std::string_view id) {
  hlv_sorcery* const sorcery = hlv_sip_get_sorcery();
  if (!sorcery) return nullptr;
  const std::string key(id);
  return object_ref::adopt(
      static_cast<sorcery_object*>(hlv_sorcery_retrieve_by_id(sorcery, type, key.c_str())));
}

std::string pjsip_object_id(const void* object) {
  return std::string(or_empty(hlv_sorcery_object_get_id(object)));
}

std::optional<std::string> pjsip_get_config_value(const void* object, std::string_view field) {
  hlv_sorcery* const sorcery = hlv_sip_get_sorcery();
  if (!sorcery || !object) return std::nullopt;
  // Empty only when the object has no fields at all, which is no failure.
  const variable_list fields(
      hlv_sorcery_objectset_create2(sorcery, object, HLV_SORCERY_AS_STRINGS));
  for (const hlv_variable& each : chain<hlv_variable>(fields.get())) {
    if (or_empty(each.name) != field) continue;
    if (!each.value || !*each.value) return std::nullopt;
    return std::string(each.value);
  }
  return std::nullopt;
}

bool is_zphone_user_agent(const std::optional<std::string>& user_agent) {
  return user_agent && icontains(*user_agent, "Zorbel");
}

std::string_view get_first_value(std::string_view list) { return split_once(list, ',').head; }

bool pjsip_list_contains(const std::optional<std::string>& list, std::string_view item) {
  if (!list) return false;
  const std::vector<std::string_view> items = split(*list, ',');
  return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace companion
