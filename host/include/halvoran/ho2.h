// Reference-counted objects with a lock each, and hash containers of them.
#pragma once

#include <stddef.h>

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

// Returns zeroed memory that holds one reference, or null. `destructor` may be null; it runs when
// the last reference goes, on the thread that drops it and under no lock of a container.
void* ho2_alloc(size_t size, void (*destructor)(void* object));

// Takes (+1) or drops (-1) a reference.
void ho2_ref(void* object, int delta);

// The object's own recursive lock.
void ho2_lock(void* object);
void ho2_unlock(void* object);

// A container is itself an object. Each call takes its lock, which a caller may also hold to make
// several calls one step. Objects are walked in the order in which they were linked.
struct ho2_container;

enum ho2_search { HO2_SEARCH_OBJECT, HO2_SEARCH_KEY };

// Both run under the container's lock. `subject` is an object or a key, as `search` says; the key
// of a linked object must not change. The comparison returns non-zero for a match.
typedef int ho2_hash_fn(const void* subject, enum ho2_search search);
typedef int ho2_compare_fn(const void* object, const void* subject, enum ho2_search search);

// `buckets` is a starting size: the container grows, so that a lookup stays constant-time.
struct ho2_container* ho2_container_alloc_hash(unsigned buckets, ho2_hash_fn* hash,
                                               ho2_compare_fn* compare);

// The container takes a reference of its own. It does not refuse a second object of the same key.
int ho2_link(struct ho2_container* container, void* object);

// Removes this very object. -1 when it is not linked.
int ho2_unlink(struct ho2_container* container, void* object);

// A new reference to the earliest linked match, or null.
void* ho2_find(struct ho2_container* container, const void* subject, enum ho2_search search);

int ho2_container_count(struct ho2_container* container);

// Walks the objects linked at the time of ho2_iterator_init. One thread at a time.
struct ho2_iterator;
struct ho2_iterator* ho2_iterator_init(struct ho2_container* container);
// A new reference, or null at the end.
void* ho2_iterator_next(struct ho2_iterator* iterator);
void ho2_iterator_destroy(struct ho2_iterator* iterator);

// Holds one reference for a whole module, so that one thread can replace what others read.
struct ho2_global_obj {
  void* object;
};

// Takes a reference to `object`, which may be null, and drops the one held before.
void ho2_global_obj_replace_unref(struct ho2_global_obj* holder, void* object);
// A new reference to the object held, or null.
void* ho2_global_obj_ref(struct ho2_global_obj* holder);

HLV_END_DECLS
