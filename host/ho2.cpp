// Reference-counted objects and their containers.
#include "halvoran/ho2.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/common.h"
#include "support/guarded.h"

using namespace halvoran;

namespace {

// Lies in front of the memory that ho2_alloc returns.
struct alignas(std::max_align_t) object_header {
  std::atomic<int> references{1};
  void (*destructor)(void*) = nullptr;
  std::recursive_mutex lock;
};

object_header& header_of(void* object) { return static_cast<object_header*>(object)[-1]; }

// Held only to copy or exchange a pointer, so one serves all holders.
std::mutex global_obj_lock;

}  // namespace

struct ho2_container {
  struct entry {
    ref<void> object;
    uint64_t sequence;
  };

  ho2_container(unsigned buckets, ho2_hash_fn* hash_function, ho2_compare_fn* compare_function)
      : hash(hash_function), compare(compare_function), by_hash(buckets) {}

  ho2_hash_fn* const hash;
  ho2_compare_fn* const compare;
  std::list<entry> entries;  // In the order linked.
  std::unordered_multimap<int, std::list<entry>::iterator> by_hash;
  uint64_t links = 0;
};

struct ho2_iterator {
  std::vector<ref<void>> objects;
  size_t position = 0;
};

void* ho2_alloc(size_t size, void (*destructor)(void*)) {
  void* const memory = std::calloc(1, sizeof(object_header) + size);
  if (!memory) return nullptr;
  auto* const header = new (memory) object_header;
  header->destructor = destructor;
  return header + 1;
}

void ho2_ref(void* object, int delta) {
  object_header& header = header_of(object);
  if (header.references.fetch_add(delta, std::memory_order_acq_rel) + delta > 0) return;
  if (header.destructor) header.destructor(object);
  header.~object_header();
  std::free(&header);
}

void ho2_lock(void* object) { header_of(object).lock.lock(); }

void ho2_unlock(void* object) { header_of(object).lock.unlock(); }

ho2_container* ho2_container_alloc_hash(unsigned buckets, ho2_hash_fn* hash,
                                        ho2_compare_fn* compare) {
  return guarded_or(nullptr,
                    [&] { return make_object<ho2_container>(buckets, hash, compare).release(); });
}

int ho2_link(ho2_container* container, void* object) {
  return guarded_or(-1, [&] {
    const object_lock lock(*container);
    // Both allocations come before either change, so a failure leaves the container whole.
    std::list<ho2_container::entry> added{{ref<void>::share(object), ++container->links}};
    container->by_hash.emplace(container->hash(object, HO2_SEARCH_OBJECT), added.begin());
    container->entries.splice(container->entries.end(), added);
    return 0;
  });
}

int ho2_unlink(ho2_container* container, void* object) {
  ref<void> removed;  // Outlives the lock: the object's destructor must not run under it.
  const object_lock lock(*container);
  const auto [first, last] =
      container->by_hash.equal_range(container->hash(object, HO2_SEARCH_OBJECT));
  for (auto candidate = first; candidate != last; ++candidate) {
    if (candidate->second->object.get() != object) continue;
    removed = std::move(candidate->second->object);
    container->entries.erase(candidate->second);
    container->by_hash.erase(candidate);
    return 0;
  }
  return -1;
}

void* ho2_find(ho2_container* container, const void* subject, ho2_search search) {
  const object_lock lock(*container);
  const ho2_container::entry* earliest = nullptr;
  const auto [first, last] = container->by_hash.equal_range(container->hash(subject, search));
  for (auto candidate = first; candidate != last; ++candidate) {
    const ho2_container::entry& entry = *candidate->second;
    if (earliest && earliest->sequence < entry.sequence) continue;
    if (container->compare(entry.object.get(), subject, search)) earliest = &entry;
  }
  return earliest ? ref<void>(earliest->object).release() : nullptr;
}

int ho2_container_count(ho2_container* container) {
  const object_lock lock(*container);
  return static_cast<int>(container->entries.size());
}

ho2_iterator* ho2_iterator_init(ho2_container* container) {
  return guarded_or(nullptr, [&] {
    auto iterator = std::make_unique<ho2_iterator>();
    const object_lock lock(*container);
    iterator->objects.reserve(container->entries.size());
    for (const auto& entry : container->entries) iterator->objects.push_back(entry.object);
    return iterator.release();
  });
}

void* ho2_iterator_next(ho2_iterator* iterator) {
  if (iterator->position == iterator->objects.size()) return nullptr;
  return iterator->objects[iterator->position++].release();
}

void ho2_iterator_destroy(ho2_iterator* iterator) { delete iterator; }

void ho2_global_obj_replace_unref(ho2_global_obj* holder, void* object) {
  ref<void> previous;  // Outlives the lock, as in ho2_unlink.
  const std::scoped_lock lock(global_obj_lock);
  previous = ref<void>::adopt(std::exchange(holder->object, ref<void>::share(object).release()));
}

void* ho2_global_obj_ref(ho2_global_obj* holder) {
  const std::scoped_lock lock(global_obj_lock);
  return ref<void>::share(holder->object).release();
}
