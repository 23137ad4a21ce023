// How long a sound lasts. The host carries no audio, so a sound is only its length: a WAV file's
// header gives it, and a voicemail message's record gives it in seconds. A file that is neither,
// or whose header does not add up, is no sound.
#include "host/playback/sounds.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <fstream>

#include "host/common.h"
#include "host/service.h"
#include "support/file.h"

namespace halvoran {
namespace {

// A message record larger than this is no record.
constexpr std::streamoff largest_record = std::streamoff{64} * 1024;

bool is_regular(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

uint32_t little_endian(const std::array<unsigned char, 8>& bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

// The chunks after "RIFF", size, "WAVE": the byte rate of "fmt " and the size of "data".
std::optional<long> wav_duration_ms(std::ifstream& file) {
  std::optional<uint32_t> byte_rate;
  std::array<unsigned char, 8> head{};
  std::streamoff at = 12;
  while (file.seekg(at) && file.read(reinterpret_cast<char*>(head.data()), head.size())) {
    const std::string_view id(reinterpret_cast<const char*>(head.data()), 4);
    const uint32_t size = little_endian(head, 4);
    if (id == "fmt ") {
      std::array<unsigned char, 8> rate{};
      if (size < 16 || !file.seekg(at + 8 + 4) ||
          !file.read(reinterpret_cast<char*>(rate.data()), rate.size())) {
        return std::nullopt;
      }
      byte_rate = little_endian(rate, 4);
    } else if (id == "data") {
      if (!byte_rate || *byte_rate == 0) return std::nullopt;
      return static_cast<long>(uint64_t{size} * 1000 / *byte_rate);
    }
    at += 8 + std::streamoff{size} + (size & 1);
  }
  return std::nullopt;
}

// The "duration=" line of a message record, in whole seconds.
std::optional<long> record_duration_ms(const std::string& path) {
  const auto text = read_file(path);
  if (!text || static_cast<std::streamoff>(text->size()) > largest_record) return std::nullopt;
  for (const std::string_view line : split(*text, '\n')) {
    const halves pair = split_once(line, '=');
    if (trim(pair.head) != "duration" || !pair.tail) continue;
    const auto seconds = whole_number(trim(*pair.tail));
    if (!seconds || *seconds < 0 || *seconds > 24L * 3600) return std::nullopt;
    return static_cast<long>(*seconds) * 1000;
  }
  return std::nullopt;
}

std::optional<long> duration_of_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::array<char, 12> head{};
  if (!file.read(head.data(), head.size())) return record_duration_ms(path);
  if (std::string_view(head.data(), 4) == "RIFF" && std::string_view(head.data() + 8, 4) == "WAVE")
    return wav_duration_ms(file);
  return record_duration_ms(path);
}

}  // namespace

std::optional<long> sound_duration_ms(std::string_view sound) {
  if (sound.empty() || sound.find('\0') != std::string_view::npos) return std::nullopt;
  std::string base(sound);
  if (base.front() != '/') base = settings().var_directory + "/" + base;
  for (const std::string& path : {base + ".wav", base + ".msg", base}) {
    if (is_regular(path)) return duration_of_file(path);
  }
  return std::nullopt;
}

}  // namespace halvoran
