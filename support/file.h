// Whole files, and an owner for descriptors. Any thread.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace support {

// An open descriptor, or none (-1).
class descriptor {
 public:
  descriptor() = default;
  explicit descriptor(int fd) : fd_(fd) {}
  descriptor(descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  descriptor& operator=(descriptor other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~descriptor() {
    if (fd_ >= 0) close(fd_);
  }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The bytes of a regular file. Absent for anything else, and when reading fails half-way.
std::optional<std::string> read_file(const std::string& path);

// Puts a file with these bytes and permissions at `path`. Whatever happens, a reader finds either
// the whole old file or the whole new one there.
bool replace_file(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace support
