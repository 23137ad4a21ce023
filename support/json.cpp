#include "support/json.h"

#include "support/handle.h"

namespace support {

json::json(const char* text) : value_(allocated(hlv_json_string_create(text))) {}

json json::adopt(hlv_json* value) {
  json result;
  result.value_ = value;
  return result;
}

json json::object(std::initializer_list<member> members) {
  json result = adopt(allocated(hlv_json_object_create()));
  for (const auto& [name, value] : members) result.set(name, value);
  return result;
}

json json::array() { return adopt(allocated(hlv_json_array_create())); }

json json::integer(int64_t number) { return adopt(allocated(hlv_json_integer_create(number))); }

json json::parse(const std::string& text) { return adopt(hlv_json_load_string(text.c_str())); }

json& json::set(const char* name, const json& value) {
  if (hlv_json_object_set(value_, name, hlv_json_ref(value.value_)) != 0) throw std::bad_alloc();
  return *this;
}

json& json::append(const json& value) {
  if (hlv_json_array_append(value_, hlv_json_ref(value.value_)) != 0) throw std::bad_alloc();
  return *this;
}

json json::operator[](const char* name) const {
  return is(HLV_JSON_OBJECT) ? adopt(hlv_json_ref(hlv_json_object_get(value_, name))) : json();
}

std::vector<json> json::elements() const {
  std::vector<json> result;
  if (!is(HLV_JSON_ARRAY)) return result;
  while (hlv_json* const element = hlv_json_array_get(value_, result.size())) {
    result.push_back(adopt(hlv_json_ref(element)));
  }
  return result;
}

std::optional<std::string> json::as_string() const {
  if (!is(HLV_JSON_STRING)) return std::nullopt;
  return hlv_json_string_get(value_);
}

std::optional<int64_t> json::as_integer() const {
  if (!is(HLV_JSON_INTEGER)) return std::nullopt;
  return hlv_json_integer_get(value_);
}

std::string json::dump() const {
  const handle<char, hlv_json_free> text(
      allocated(hlv_json_dump_string_format(value_, HLV_JSON_COMPACT)));
  return text.get();
}

}  // namespace support
