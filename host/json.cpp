// JSON values on jansson: an hlv_json is a json_t. One thread at a time for each value.
#include "halvoran/json.h"

#include <jansson.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "host/common.h"
#include "host/utf8.h"
#include "support/guarded.h"

namespace {

// Deeper texts are refused before the parser sees them, so that no input can exhaust the stack
// of a reader that walks the result.
constexpr int deepest_nesting = 64;

json_t* value_of(hlv_json* value) { return reinterpret_cast<json_t*>(value); }
const json_t* value_of(const hlv_json* value) { return reinterpret_cast<const json_t*>(value); }
hlv_json* handed(json_t* value) { return reinterpret_cast<hlv_json*>(value); }

bool nested_too_deeply(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        ++at;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest_nesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::string valid_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    char32_t code = 0;
    const size_t length = halvoran::utf8_sequence(text, &code);
    if (length == 0) {
      result += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      result.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return result;
}

}  // namespace

hlv_json* hlv_json_load_string(const char* text) {
  if (!text || nested_too_deeply(text)) return nullptr;
  json_error_t error;
  return handed(json_loads(text, JSON_DECODE_ANY, &error));
}

char* hlv_json_dump_string_format(hlv_json* value, hlv_json_format) {
  if (!value) return nullptr;
  return json_dumps(value_of(value), JSON_COMPACT | JSON_PRESERVE_ORDER | JSON_ENCODE_ANY);
}

// jansson allocates with malloc unless told otherwise, and the host never tells it.
void hlv_json_free(char* text) { std::free(text); }

hlv_json* hlv_json_ref(hlv_json* value) { return handed(json_incref(value_of(value))); }

void hlv_json_unref(hlv_json* value) { json_decref(value_of(value)); }

hlv_json_type hlv_json_typeof(const hlv_json* value) {
  if (!value) return HLV_JSON_OTHER;
  switch (json_typeof(value_of(value))) {
    case JSON_OBJECT:
      return HLV_JSON_OBJECT;
    case JSON_ARRAY:
      return HLV_JSON_ARRAY;
    case JSON_STRING:
      return HLV_JSON_STRING;
    case JSON_INTEGER:
      return HLV_JSON_INTEGER;
    default:
      return HLV_JSON_OTHER;
  }
}

hlv_json* hlv_json_string_create(const char* text) {
  return support::guarded_or(nullptr, [&] {
    const std::string valid = valid_utf8(support::or_empty(text));
    return handed(json_stringn(valid.data(), valid.size()));
  });
}

const char* hlv_json_string_get(const hlv_json* string) {
  return json_string_value(value_of(string));
}

hlv_json* hlv_json_integer_create(int64_t number) { return handed(json_integer(number)); }

int64_t hlv_json_integer_get(const hlv_json* integer) {
  return json_integer_value(value_of(integer));
}

hlv_json* hlv_json_object_create(void) { return handed(json_object()); }

hlv_json* hlv_json_object_get(hlv_json* object, const char* name) {
  if (!name) return nullptr;
  return handed(json_object_get(value_of(object), name));
}

// jansson's *_new calls release `value` on every failure, which is the promise made here.
int hlv_json_object_set(hlv_json* object, const char* name, hlv_json* value) {
  if (!name) {
    json_decref(value_of(value));
    return -1;
  }
  return json_object_set_new(value_of(object), name, value_of(value));
}

hlv_json* hlv_json_array_create(void) { return handed(json_array()); }

hlv_json* hlv_json_array_get(hlv_json* array, size_t index) {
  return handed(json_array_get(value_of(array), index));
}

int hlv_json_array_append(hlv_json* array, hlv_json* value) {
  return json_array_append_new(value_of(array), value_of(value));
}
