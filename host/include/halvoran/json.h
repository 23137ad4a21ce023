// JSON values. They are reference-counted, and used by one thread at a time. A call that makes a
// value returns null when memory runs out. Objects keep their members in the order set.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_json;

enum hlv_json_type {
  HLV_JSON_OBJECT,
  HLV_JSON_ARRAY,
  HLV_JSON_STRING,
  HLV_JSON_INTEGER,
  HLV_JSON_OTHER
};
enum hlv_json_format { HLV_JSON_COMPACT };

// Null for a text that is malformed, not UTF-8 or nested too deeply.
struct hlv_json* hlv_json_load_string(const char* text);
// The caller frees the text with hlv_json_free. Null when memory runs out.
char* hlv_json_dump_string_format(struct hlv_json* value, enum hlv_json_format format);
void hlv_json_free(char* text);

// Both accept null. hlv_json_ref returns its argument.
struct hlv_json* hlv_json_ref(struct hlv_json* value);
void hlv_json_unref(struct hlv_json* value);

enum hlv_json_type hlv_json_typeof(const struct hlv_json* value);

// Each byte that is not part of valid UTF-8 becomes U+FFFD.
struct hlv_json* hlv_json_string_create(const char* text);
const char* hlv_json_string_get(const struct hlv_json* string);

struct hlv_json* hlv_json_integer_create(int64_t number);
int64_t hlv_json_integer_get(const struct hlv_json* integer);

// The getters lend their result, and return null when there is no such member or element. The
// setters take over the caller's reference to `value` whatever the result.
struct hlv_json* hlv_json_object_create(void);
struct hlv_json* hlv_json_object_get(struct hlv_json* object, const char* name);
int hlv_json_object_set(struct hlv_json* object, const char* name, struct hlv_json* value);

struct hlv_json* hlv_json_array_create(void);
struct hlv_json* hlv_json_array_get(struct hlv_json* array, size_t index);
int hlv_json_array_append(struct hlv_json* array, struct hlv_json* value);

HLV_END_DECLS
