#include "support/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace support {
namespace {

bool write_all(const descriptor& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = TEMP_FAILURE_RETRY(write(file.get(), bytes.data(), bytes.size()));
    if (written < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

std::optional<std::string> read_file(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before it could be refused.
  const descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;

  std::string bytes;
  std::array<char, 16384> piece;
  for (;;) {
    const ssize_t size = TEMP_FAILURE_RETRY(read(file.get(), piece.data(), piece.size()));
    if (size < 0) return std::nullopt;
    if (size == 0) return bytes;
    bytes.append(piece.data(), static_cast<size_t>(size));
  }
}

bool replace_file(const std::string& path, std::string_view bytes, mode_t mode) {
  std::string draft = path + ".XXXXXX";
  const descriptor file(mkostemp(draft.data(), O_CLOEXEC));
  if (!file) return false;
  const bool replaced = write_all(file, bytes) && fchmod(file.get(), mode) == 0 &&
                        fsync(file.get()) == 0 && std::rename(draft.c_str(), path.c_str()) == 0;
  if (!replaced) unlink(draft.c_str());
  return replaced;
}

}  // namespace support
