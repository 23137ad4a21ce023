// A typed host container of objects keyed by a text. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "halvoran/ho2.h"
#include "support/handle.h"
#include "support/object.h"
#include "support/text.h"

namespace support {

// New references to the objects of a host container, in the order in which they were linked.
template <class T>
std::vector<ref<T>> objects_of(ho2_container* objects) {
  std::vector<ref<T>> result;
  if (!objects) return result;
  const handle<ho2_iterator, ho2_iterator_destroy> iterator(allocated(ho2_iterator_init(objects)));
  while (auto object = ref<T>::adopt(static_cast<T*>(ho2_iterator_next(iterator.get())))) {
    result.push_back(std::move(object));
  }
  return result;
}

enum class key_case { ignored, exact };

// `Key` is the member of T, a string that never changes, by which objects are found.
//
// Before create() and after release() the container behaves as an empty one that refuses links, so
// a call that races with an unload is harmless. No code of the caller runs under its lock.
template <class T, auto Key, key_case Case = key_case::ignored>
class container {
 public:
  container() = default;
  container(const container&) = delete;
  container& operator=(const container&) = delete;
  ~container() { release(); }

  // Starts afresh, with no objects.
  void create(unsigned buckets) {
    const auto fresh =
        ref<ho2_container>::adopt(allocated(ho2_container_alloc_hash(buckets, hash, compare)));
    ho2_global_obj_replace_unref(&holder_, fresh.get());
  }

  void release() { ho2_global_obj_replace_unref(&holder_, nullptr); }

  // The host's container, for C callers; none unless created.
  ref<ho2_container> get() const {
    return ref<ho2_container>::adopt(static_cast<ho2_container*>(ho2_global_obj_ref(&holder_)));
  }

  ref<T> find(std::string_view key) const {
    const auto objects = get();
    if (!objects) return nullptr;
    return ref<T>::adopt(static_cast<T*>(ho2_find(objects.get(), &key, HO2_SEARCH_KEY)));
  }

  // False when the container does not exist.
  bool link(T& object) {
    const auto objects = get();
    if (objects && ho2_link(objects.get(), &object) != 0) throw std::bad_alloc();
    return static_cast<bool>(objects);
  }

  // Links `object` unless its key is taken. Returns the object that now has the key.
  ref<T> link_unique(T& object) {
    const auto objects = get();
    if (!objects) return nullptr;
    const object_lock lock(*objects);
    if (void* const holder = ho2_find(objects.get(), &object, HO2_SEARCH_OBJECT)) {
      return ref<T>::adopt(static_cast<T*>(holder));
    }
    if (ho2_link(objects.get(), &object) != 0) throw std::bad_alloc();
    return ref<T>::share(&object);
  }

  // False when `object` was not linked: of several threads that unlink it, one is told true.
  bool unlink(T& object) {
    const auto objects = get();
    return objects && ho2_unlink(objects.get(), &object) == 0;
  }

  int count() const {
    const auto objects = get();
    return objects ? ho2_container_count(objects.get()) : 0;
  }

  // The objects linked now, in the order in which they were linked.
  std::vector<ref<T>> all() const { return objects_of<T>(get().get()); }

 private:
  static std::string_view key_of(const void* subject, ho2_search search) {
    if (search == HO2_SEARCH_KEY) return *static_cast<const std::string_view*>(subject);
    return static_cast<const T*>(subject)->*Key;
  }

  static int hash(const void* subject, ho2_search search) {
    const std::string_view key = key_of(subject, search);
    return Case == key_case::exact ? text_hash(key) : name_hash(key);
  }

  static int compare(const void* object, const void* subject, ho2_search search) {
    const std::string_view own = key_of(object, HO2_SEARCH_OBJECT);
    const std::string_view sought = key_of(subject, search);
    return Case == key_case::exact ? own == sought : iequals(own, sought);
  }

  mutable ho2_global_obj holder_{};
};

}  // namespace support
