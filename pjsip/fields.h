// Reading the objects of the PJSIP stack's store: their text fields, and the comma-separated lists
// that some fields hold. Any thread: a stored object never changes, it is replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pjsip/common.h"

namespace companion {

// Any object of the store; the host knows its type.
struct sorcery_object;
using object_ref = ref<sorcery_object>;

// The stored object of `type` whose id is `id`; none when there is none, or no store.
object_ref pjsip_retrieve(const char* type, std::string_view id);

// The object's id, which the store never leaves unset.
std::string pjsip_object_id(const void* object);

// The value of the field named exactly `field`, or none when it is absent or empty.
std::optional<std::string> pjsip_get_config_value(const void* object, std::string_view field);

// Whether a contact's user agent is one of the maker's phones: it names the maker, in any case.
bool is_zphone_user_agent(const std::optional<std::string>& user_agent);

// What a list holds before its first ','.
std::string_view get_first_value(std::string_view list);

// Whether one of the items of the comma-separated `list` is `item`, byte for byte.
bool pjsip_list_contains(const std::optional<std::string>& list, std::string_view item);

}  // namespace companion
