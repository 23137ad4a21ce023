// The inside of the host's voicemail: its mailboxes, its twelve folders, and the spool of messages
// below the variable-data directory. Any thread. Every read or change of the spool holds
// spool_lock(), so that no reader sees a message half-moved and two writers never pick one id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvoran::voicemail {

constexpr size_t folder_count = 12;
constexpr size_t inbox = 0;
constexpr size_t old_folder = 1;
constexpr size_t urgent = 11;

// The folder's name as the spool writes it, or "" past the last.
const char* folder_name(size_t index);
// The index of a folder name, ignoring case; none for any other text.
std::optional<size_t> folder_index(std::string_view name);

// A mailbox as its file names it. Both names are safe as one component of a path.
struct mailbox {
  std::string box;
  std::string context;
};

// The mailbox `box` of `context` ("default" when null), ignoring case; none when no file names
// it.
std::optional<mailbox> find_mailbox(std::string_view box, const char* context);

// A folder of a mailbox.
struct place {
  mailbox owner;
  size_t folder;
};

// The folder `folder` of that mailbox; none when the mailbox or the folder is unknown.
std::optional<place> find_place(std::string_view box, const char* context, std::string_view folder);

// A name that a path can hold as one component, and that no listing hides.
bool path_safe(std::string_view name);

// Reads the mailboxes of voicemail.conf and users.conf again. A malformed file is logged with its
// line and the mailboxes stay as they were.
void mailboxes_load();
void mailboxes_clear();

struct message {
  std::string id;
  std::string callerid;
  std::string origdate;
  int64_t origtime = 0;  // Epoch seconds.
  std::string duration;  // Whole seconds.
  size_t folder = inbox;
};

std::mutex& spool_lock();

// The rest runs under spool_lock().

// The messages of one folder, in no particular order. A missing folder has none.
std::vector<message> read_folder(const mailbox& owner, size_t folder);
// The message of that id, when the folder lists one.
std::optional<message> find_message(const mailbox& owner, size_t folder, std::string_view id);

// Where a message's files are: the sound, and the record of the rest.
std::string sound_path(const mailbox& owner, size_t folder, std::string_view id);
std::string record_path(const mailbox& owner, size_t folder, std::string_view id);

// Makes the folder, and those above it, below the variable-data directory.
bool make_folder(const mailbox& owner, size_t folder);

// Whether the folder has a file of that id: a record, or a sound.
bool id_taken(const mailbox& owner, size_t folder, std::string_view id);
// An id that no folder of the mailbox holds.
std::string new_id(const mailbox& owner);

// Writes `record` as a new message of `record.folder`, with the sound that `write_sound` puts at
// the path it is given. The record is written last, so a message never lacks its sound.
bool add_message(const mailbox& owner, const message& record,
                 const std::function<bool(const std::string& path)>& write_sound);

// Moves a message's files by renaming them, so that a crash at any point leaves the message
// whole in one folder or the other. Refuses to replace a message of that id.
bool move_files(const mailbox& owner, size_t from, size_t to, const std::string& id);
bool remove_files(const mailbox& owner, size_t folder, const std::string& id);

// The sound of a recording that carries no audio: a WAV file of silence that lasts `seconds`.
bool write_silence(const std::string& path, int64_t seconds);
// The same sound at another path, sharing the file when it can.
bool copy_sound(const std::string& to, const std::string& from);

// "Mon Jan 02 03:04:05 PM UTC 2006" for epoch seconds, in the host's time zone.
std::string date_text(int64_t epoch_seconds);

// Starts and stops the host's MixMonitor and StopMixMonitor actions; stopping ends every recording
// under way as a message.
bool recordings_start();
void recordings_stop();

}  // namespace halvoran::voicemail
