// Owners for the host's reference-counted objects and their locks.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "halvoran/ho2.h"
#include "support/handle.h"

namespace support {

// One reference to a ho2 object, or none. Shared between threads the way a shared_ptr is.
template <class T>
class ref {
 public:
  ref() = default;
  ref(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): so that "none" can be returned.
  ref(const ref& other) : object_(other.object_) { count(+1); }
  ref(ref&& other) noexcept : object_(other.release()) {}
  ref& operator=(ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ref() { count(-1); }

  // Takes over a reference that the caller owns.
  static ref adopt(T* object) {
    ref result;
    result.object_ = object;
    return result;
  }

  // Takes a new reference.
  static ref share(T* object) {
    ref result = adopt(object);
    result.count(+1);
    return result;
  }

  // Hands the reference to the caller, who passes it on to C code.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  auto& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const ref&) const = default;

 private:
  void count(int delta) const {
    if (object_) ho2_ref(const_cast<void*>(static_cast<const void*>(object_)), delta);
  }

  T* object_ = nullptr;
};

// Constructs a T inside a new ho2 object.
template <class T, class... Arguments>
ref<T> make_object(Arguments&&... arguments) {
  // The host runs the destructor even when the constructor has thrown, so the object says whether
  // there is anything to destroy. The host's memory starts zeroed.
  struct slot {
    alignas(T) std::byte value[sizeof(T)];
    bool constructed;
  };
  const auto destroy = [](void* memory) {
    if (static_cast<slot*>(memory)->constructed) static_cast<T*>(memory)->~T();
  };
  auto memory = ref<slot>::adopt(static_cast<slot*>(allocated(ho2_alloc(sizeof(slot), destroy))));
  T* const object = new (memory->value) T(std::forward<Arguments>(arguments)...);
  memory.release()->constructed = true;
  return ref<T>::adopt(object);
}

// Holds the recursive lock of a ho2 object for a scope. `object` must be the whole object as
// make_object or the host returned it, not a member or a base of it, and must outlive the lock.
class object_lock {
 public:
  template <class T>
  explicit object_lock(const T& object)
      : object_(const_cast<void*>(static_cast<const void*>(&object))) {
    ho2_lock(object_);
  }
  // Both would lock the wrong thing: pass *object.
  template <class T>
  explicit object_lock(const ref<T>&) = delete;
  template <class T>
  explicit object_lock(T*) = delete;

  object_lock(const object_lock&) = delete;
  object_lock& operator=(const object_lock&) = delete;
  ~object_lock() { ho2_unlock(object_); }

 private:
  void* object_;
};

}  // namespace support
