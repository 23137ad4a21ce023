// Sole ownership of a C handle.
#pragma once

#include <cstdlib>
#include <memory>
#include <new>

namespace support {

template <auto Release>
struct releaser {
  template <class T>
  void operator()(T* pointer) const {
    Release(pointer);
  }
};

// For example: handle<hlv_dial, hlv_dial_destroy>.
template <class T, auto Release>
using handle = std::unique_ptr<T, releaser<Release>>;

// A text that came from malloc.
using c_text = handle<char, std::free>;

// For a C call whose only reason to return null is exhausted memory.
template <class T>
T* allocated(T* pointer) {
  if (!pointer) throw std::bad_alloc();
  return pointer;
}

}  // namespace support
