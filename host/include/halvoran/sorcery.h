// The object store of the PJSIP stack: its "endpoint", "auth", "aor" and "contact" objects. Each is
// a ho2 object with an id and named text fields. A stored object never changes: it is replaced.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_sorcery;
struct hlv_variable;

// A new object that is not stored; `id` may be null. Null on failure.
void* hlv_sorcery_alloc(struct hlv_sorcery* sorcery, const char* type, const char* id);
// Sets fields of an object that is not stored, also while other threads read it.
int hlv_sorcery_objectset_apply(struct hlv_sorcery* sorcery, void* object,
                                const struct hlv_variable* fields);

// A new reference, or null. Constant time.
void* hlv_sorcery_retrieve_by_id(struct hlv_sorcery* sorcery, const char* type, const char* id);

// The id of a contact is the name of its AOR, ";@" and a hash.
const char* hlv_sorcery_object_get_id(const void* object);

enum { HLV_SORCERY_AS_STRINGS = 2 };

// The object's fields, which the caller frees with hlv_variables_destroy. A contact has "uri" and
// "user_agent".
struct hlv_variable* hlv_sorcery_objectset_create2(struct hlv_sorcery* sorcery, const void* object,
                                                   unsigned flags);

// Each may be null. They run on the store's own thread, after the change has taken effect.
struct hlv_sorcery_observer {
  void (*created)(const void* object);
  void (*updated)(const void* object);
  void (*deleted)(const void* object);
  void (*loaded)(const char* type);  // After the objects of this type were read from their file.
};

// The host keeps the record until it is removed.
int hlv_sorcery_observer_add(struct hlv_sorcery* sorcery, const char* type,
                             const struct hlv_sorcery_observer* observer);
// Waits for a call of the observer that is under way. One that was never added is ignored.
void hlv_sorcery_observer_remove(struct hlv_sorcery* sorcery, const char* type,
                                 const struct hlv_sorcery_observer* observer);

HLV_END_DECLS
