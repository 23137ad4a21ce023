// The spool on disk: its paths, the reading and the one writer of message records, new ids, and
// sounds. The format is described with the store's entry points, in store.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "halvoran/utils.h"
#include "host/common.h"
#include "host/service.h"
#include "host/voicemail/store.h"
#include "support/file.h"

namespace halvoran::voicemail {
namespace {

constexpr std::string_view record_suffix = ".msg";
constexpr std::string_view sound_suffix = ".wav";

// What the WAV of a recording holds: 16-bit samples at 8 kHz, one channel.
constexpr uint32_t sample_rate = 8000;
constexpr uint32_t bytes_per_second = sample_rate * 2;

std::string folder_path(const mailbox& owner, size_t folder) {
  return settings().var_directory + "/voicemail/" + owner.context + "/" + owner.box + "/" +
         folder_name(folder);
}

}  // namespace

// Makes the folder and those above it below the variable-data directory.
bool make_folder(const mailbox& owner, size_t folder) {
  std::string path = settings().var_directory;
  for (const std::string_view part :
       {std::string_view("voicemail"), std::string_view(owner.context), std::string_view(owner.box),
        std::string_view(folder_name(folder))}) {
    path += "/";
    path += part;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

namespace {

// The ids of the records in a folder: regular files whose names end in ".msg".
std::vector<std::string> ids_in(const std::string& path) {
  std::vector<std::string> ids;
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), closedir);
  if (!folder) return ids;
  while (const dirent* const entry = readdir(folder.get())) {
    const std::string_view name = entry->d_name;
    if (!name.ends_with(record_suffix) || name.size() == record_suffix.size()) continue;
    struct stat status {};
    const std::string full = path + "/" + std::string(name);
    if (lstat(full.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    ids.emplace_back(name.substr(0, name.size() - record_suffix.size()));
  }
  return ids;
}

// A record's lines; those that are not "key=value" or whose key is unknown are passed over.
message parse_record(std::string_view text, std::string id, size_t folder) {
  message read{.id = std::move(id), .folder = folder};
  constexpr struct {
    std::string_view key;
    std::string message::*field;
  } fields[] = {
      {"callerid", &message::callerid},
      {"origdate", &message::origdate},
      {"duration", &message::duration},
  };
  for (const std::string_view line : split(text, '\n')) {
    const auto [key, value] = split_once(line, '=');
    if (!value) continue;
    const std::string_view name = trim(key);
    const std::string_view content = trim(*value);
    if (name == "origtime") read.origtime = whole_number(content).value_or(0);
    for (const auto& each : fields) {
      if (name == each.key) read.*each.field = std::string(content);
    }
  }
  return read;
}

std::optional<message> read_message(const mailbox& owner, size_t folder, const std::string& id) {
  const std::optional<std::string> text = read_file(record_path(owner, folder, id));
  if (!text) return std::nullopt;
  return parse_record(*text, id, folder);
}

// The one writer of records: each value is made one line, so none can add a key.
std::string record_text(const message& record) {
  const auto line = [](std::string_view key, std::string_view value) {
    std::string text = std::string(key) + "=" + std::string(value);
    std::ranges::replace_if(
        text, [](char each) { return each == '\r' || each == '\n'; }, ' ');
    return text + "\n";
  };
  return line("msg_id", record.id) + line("callerid", record.callerid) +
         line("origdate", record.origdate) + line("origtime", std::to_string(record.origtime)) +
         line("duration", record.duration);
}

void put_le(std::string& into, uint32_t value, int bytes) {
  for (int each = 0; each < bytes; ++each) into.push_back(static_cast<char>(value >> (8 * each)));
}

}  // namespace

std::mutex& spool_lock() {
  static std::mutex lock;
  return lock;
}

std::string sound_path(const mailbox& owner, size_t folder, std::string_view id) {
  return folder_path(owner, folder) + "/" + std::string(id) + std::string(sound_suffix);
}

std::string record_path(const mailbox& owner, size_t folder, std::string_view id) {
  return folder_path(owner, folder) + "/" + std::string(id) + std::string(record_suffix);
}

std::vector<message> read_folder(const mailbox& owner, size_t folder) {
  std::vector<message> messages;
  for (const std::string& id : ids_in(folder_path(owner, folder))) {
    if (auto read = read_message(owner, folder, id)) messages.push_back(std::move(*read));
  }
  return messages;
}

std::optional<message> find_message(const mailbox& owner, size_t folder, std::string_view id) {
  // Only an id that the folder lists becomes part of a path.
  for (const std::string& listed : ids_in(folder_path(owner, folder))) {
    if (listed == id) return read_message(owner, folder, listed);
  }
  return std::nullopt;
}

bool id_taken(const mailbox& owner, size_t folder, std::string_view id) {
  return access(record_path(owner, folder, id).c_str(), F_OK) == 0 ||
         access(sound_path(owner, folder, id).c_str(), F_OK) == 0;
}

std::string new_id(const mailbox& owner) {
  for (;;) {
    const std::string id = format("%010lld-%08lx", static_cast<long long>(hlv_tvnow().tv_sec),
                                  static_cast<unsigned long>(hlv_random() & 0xffffffff));
    bool taken = false;
    for (size_t folder = 0; folder < folder_count && !taken; ++folder) {
      taken = id_taken(owner, folder, id);
    }
    if (!taken) return id;
  }
}

bool add_message(const mailbox& owner, const message& record,
                 const std::function<bool(const std::string& path)>& write_sound) {
  if (!make_folder(owner, record.folder)) {
    HLV_LOG(HLV_LOG_WARNING, "Unable to make the voicemail folder %s\n",
            folder_path(owner, record.folder).c_str());
    return false;
  }
  const std::string sound = sound_path(owner, record.folder, record.id);
  if (!write_sound(sound) ||
      !replace_file(record_path(owner, record.folder, record.id), record_text(record), 0600)) {
    unlink(sound.c_str());
    HLV_LOG(HLV_LOG_WARNING, "Unable to write the voicemail message %s\n", sound.c_str());
    return false;
  }
  return true;
}

bool move_files(const mailbox& owner, size_t from, size_t to, const std::string& id) {
  const std::string sound = sound_path(owner, from, id);
  const std::string moved_sound = sound_path(owner, to, id);
  // The sound is in both folders until the record has moved, so the record always has it.
  const bool has_sound = access(sound.c_str(), F_OK) == 0;
  if (has_sound && link(sound.c_str(), moved_sound.c_str()) != 0) return false;
  const std::string record = record_path(owner, from, id);
  const std::string moved_record = record_path(owner, to, id);
  bool moved =
      renameat2(AT_FDCWD, record.c_str(), AT_FDCWD, moved_record.c_str(), RENAME_NOREPLACE) == 0;
  if (!moved && (errno == EINVAL || errno == ENOSYS)) {
    // A file system that cannot refuse to replace: the record is briefly in both folders.
    moved = link(record.c_str(), moved_record.c_str()) == 0 && unlink(record.c_str()) == 0;
  }
  if (has_sound) unlink((moved ? sound : moved_sound).c_str());
  return moved;
}

bool remove_files(const mailbox& owner, size_t folder, const std::string& id) {
  // Without its record the message is gone; a sound left behind is only unused.
  if (unlink(record_path(owner, folder, id).c_str()) != 0) return false;
  unlink(sound_path(owner, folder, id).c_str());
  return true;
}

bool write_silence(const std::string& path, int64_t seconds) {
  const uint64_t data = static_cast<uint64_t>(std::max<int64_t>(seconds, 0)) * bytes_per_second;
  if (data > 0xffffffffULL - 36) return false;
  std::string header = "RIFF";
  put_le(header, static_cast<uint32_t>(36 + data), 4);
  header += "WAVEfmt ";
  put_le(header, 16, 4);  // The size of the format chunk,
  put_le(header, 1, 2);   // of PCM,
  put_le(header, 1, 2);   // in one channel,
  put_le(header, sample_rate, 4);
  put_le(header, bytes_per_second, 4);
  put_le(header, 2, 2);   // bytes a frame,
  put_le(header, 16, 2);  // bits a sample.
  header += "data";
  put_le(header, static_cast<uint32_t>(data), 4);
  const descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  // Silence is zeros, which extending the file gives without writing them.
  return file &&
         write(file.get(), header.data(), header.size()) == static_cast<ssize_t>(header.size()) &&
         ftruncate(file.get(), static_cast<off_t>(header.size() + data)) == 0;
}

bool copy_sound(const std::string& to, const std::string& from) {
  // Sounds are never changed in place, so two messages may share one file.
  if (link(from.c_str(), to.c_str()) == 0) return true;
  const std::optional<std::string> bytes = read_file(from);
  return bytes && replace_file(to, *bytes, 0600);
}

std::string date_text(int64_t epoch_seconds) {
  const time_t when = static_cast<time_t>(epoch_seconds);
  tm local{};
  char text[64] = "";
  if (!localtime_r(&when, &local) ||
      strftime(text, sizeof text, "%a %b %d %I:%M:%S %p %Z %Y", &local) == 0) {
    return "";
  }
  return text;
}

}  // namespace halvoran::voicemail
