// The voicemail store's entry points. Any thread; each holds the spool's lock for as long as it
// reads or changes the spool, but not while a message plays.
//
// The spool lies below the variable-data directory:
//
//   voicemail/CONTEXT/BOX/FOLDER/ID.msg   the message's record
//   voicemail/CONTEXT/BOX/FOLDER/ID.wav   its sound
//
// CONTEXT and BOX are written as voicemail.conf (or users.conf) writes them, FOLDER is one of
// INBOX Old Work Family Friends Cust1 Cust2 Cust3 Cust4 Cust5 Deleted Urgent, written so. A
// message is there once its record is: whoever adds one writes the sound first and the record
// last, through a name that does not end in ".msg" and a rename. Files of other names are not
// messages. ID is any name without a slash; the store makes "EPOCHSECONDS-8HEXDIGITS", ten digits
// of seconds, so that ids sort by their age.
//
// The record is text, one "key=value" line each; unknown keys and other lines are passed over:
//
//   msg_id=1700000000-0a1b2c3d      the same as ID, for the reader's convenience; ID counts
//   callerid="Alice" <100>          as the snapshot gives it
//   origdate=Tue Nov 14 10:13:20 PM UTC 2023
//   origtime=1700000000             epoch seconds, by which snapshots sort "by time"
//   duration=12                     whole seconds, given to playback
//
// The sound is a WAV file; playback is given its path without the ".wav". The store's own
// recordings carry no audio: 16-bit PCM at 8 kHz, mono, of silence as long as the duration.
#include "host/voicemail/store.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>

#include "halvoran/voicemail.h"
#include "host/common.h"
#include "support/guarded.h"

namespace halvoran::voicemail {
namespace {

struct owned_snapshot : hlv_vm_mailbox_snapshot {
  // The base's own folder_count hides the store's here.
  std::array<std::vector<message>, voicemail::folder_count> records;
  std::array<std::vector<hlv_vm_msg_snapshot>, voicemail::folder_count> views;
  std::array<hlv_vm_folder_snapshot, voicemail::folder_count> lists{};
};

// The ids, each once, in the order given; none when one is null.
std::optional<std::vector<std::string>> id_list(size_t count, const char* const* ids) {
  if (count > 0 && !ids) return std::nullopt;
  std::vector<std::string> listed;
  for (size_t index = 0; index < count; ++index) {
    if (!ids[index]) return std::nullopt;
    if (std::ranges::find(listed, ids[index]) == listed.end()) listed.emplace_back(ids[index]);
  }
  return listed;
}

// Under the spool's lock. The messages of those ids, when the folder holds every one.
std::optional<std::vector<message>> all_found(const place& where,
                                              const std::vector<std::string>& ids) {
  std::vector<message> found;
  for (const std::string& id : ids) {
    std::optional<message> each = find_message(where.owner, where.folder, id);
    if (!each) return std::nullopt;
    found.push_back(std::move(*each));
  }
  return found;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void sort_list(std::vector<message>& list, bool descending, hlv_vm_sort sort) {
  const auto before = [&](const message& a, const message& b) {
    if (sort == HLV_VM_SORT_BY_TIME && a.origtime != b.origtime) return a.origtime < b.origtime;
    return a.id < b.id;
  };
  std::ranges::sort(list, [&](const message& a, const message& b) {
    return descending ? before(b, a) : before(a, b);
  });
}

hlv_vm_mailbox_snapshot* snapshot(const char* box, const char* context, const char* folder,
                                  bool descending, hlv_vm_sort sort, bool combine) {
  const std::optional<mailbox> owner = find_mailbox(or_empty(box), context);
  if (!owner) return nullptr;
  std::optional<size_t> only;
  if (folder) {
    only = folder_index(folder);
    if (!only) return nullptr;
  }
  auto made = std::make_unique<owned_snapshot>();
  {
    const std::scoped_lock guard(spool_lock());
    for (size_t index = 0; index < folder_count; ++index) {
      // Combined, INBOX lists Old and Urgent too, and they list nothing of their own.
      const bool into_inbox =
          combine && (index == old_folder || index == urgent) && (!only || *only == inbox);
      const size_t list = into_inbox ? inbox : index;
      if (only && *only != list) continue;
      std::vector<message> read = read_folder(*owner, index);
      auto& into = made->records[list];
      into.insert(into.end(), std::make_move_iterator(read.begin()),
                  std::make_move_iterator(read.end()));
    }
  }
  made->total_msg_num = 0;
  for (size_t index = 0; index < folder_count; ++index) {
    sort_list(made->records[index], descending, sort);
    for (const message& each : made->records[index]) {
      made->views[index].push_back({each.id.c_str(), each.callerid.c_str(), each.origdate.c_str(),
                                    each.duration.c_str(), folder_name(each.folder)});
    }
    made->lists[index] = {made->views[index].size(), made->views[index].data()};
    made->total_msg_num += made->views[index].size();
  }
  made->folder_count = folder_count;
  made->folders = made->lists.data();
  return made.release();
}

int move(const char* box, const char* context, size_t count, const char* from,
         const char* const* ids, const char* to) {
  const std::optional<place> source = find_place(or_empty(box), context, or_empty(from));
  const std::optional<size_t> target = folder_index(or_empty(to));
  const auto listed = id_list(count, ids);
  if (!source || !target || !listed) return -1;
  const std::scoped_lock guard(spool_lock());
  const auto found = all_found(*source, *listed);
  if (!found) return -1;
  if (*target == source->folder) return 0;
  // A message keeps its id, so one of that id in the folder moved to stops the whole move.
  for (const std::string& id : *listed) {
    if (id_taken(source->owner, *target, id)) return -1;
  }
  if (!make_folder(source->owner, *target)) return -1;
  for (const std::string& id : *listed) {
    if (!move_files(source->owner, source->folder, *target, id)) {
      HLV_LOG(HLV_LOG_WARNING, "Unable to move the voicemail message %s to %s\n", id.c_str(),
              folder_name(*target));
      return -1;
    }
  }
  return 0;
}

int remove(const char* box, const char* context, size_t count, const char* folder,
           const char* const* ids) {
  const std::optional<place> where = find_place(or_empty(box), context, or_empty(folder));
  const auto listed = id_list(count, ids);
  if (!where || !listed) return -1;
  const std::scoped_lock guard(spool_lock());
  if (!all_found(*where, *listed)) return -1;
  for (const std::string& id : *listed) {
    if (!remove_files(where->owner, where->folder, id)) return -1;
  }
  return 0;
}

int forward(const place& from, const place& to, const std::vector<std::string>& ids,
            bool delete_old) {
  const std::scoped_lock guard(spool_lock());
  const auto found = all_found(from, ids);
  if (!found) return -1;
  for (message copy : *found) {
    const std::string sound = sound_path(from.owner, from.folder, copy.id);
    copy.id = new_id(to.owner);
    copy.folder = to.folder;
    const bool added = add_message(to.owner, copy, [&](const std::string& path) {
      return !exists(sound) || copy_sound(path, sound);
    });
    if (!added) return -1;
  }
  if (!delete_old) return 0;
  for (const message& each : *found) {
    if (!remove_files(from.owner, from.folder, each.id)) return -1;
  }
  return 0;
}

int play(hlv_channel* channel, const char* box, const char* context, const char* folder,
         const char* id, void (*player)(hlv_channel*, const char*, int)) {
  const std::optional<place> where = find_place(or_empty(box), context, or_empty(folder));
  if (!where || !id || !player) return -1;
  std::string sound;
  int64_t duration = 0;
  {
    const std::scoped_lock guard(spool_lock());
    const std::optional<message> found = find_message(where->owner, where->folder, id);
    if (!found) return -1;
    sound = sound_path(where->owner, where->folder, found->id);
    if (!exists(sound)) return -1;
    duration = std::clamp<int64_t>(leading_number(found->duration).value_or(0), 0, INT_MAX);
  }
  sound.resize(sound.size() - std::string_view(".wav").size());
  player(channel, sound.c_str(), static_cast<int>(duration));
  return 0;
}

}  // namespace
}  // namespace halvoran::voicemail

using namespace halvoran;

hlv_vm_mailbox_snapshot* hlv_vm_mailbox_snapshot_create(const char* mailbox, const char* context,
                                                        const char* folder, int descending,
                                                        hlv_vm_sort sort,
                                                        int combine_inbox_and_old) {
  return guarded_or(static_cast<hlv_vm_mailbox_snapshot*>(nullptr), [&] {
    return voicemail::snapshot(mailbox, context, folder, descending != 0, sort,
                               combine_inbox_and_old != 0);
  });
}

void hlv_vm_mailbox_snapshot_destroy(hlv_vm_mailbox_snapshot* snapshot) {
  delete static_cast<voicemail::owned_snapshot*>(snapshot);
}

const char* hlv_vm_index_to_foldername(size_t index) { return voicemail::folder_name(index); }

int hlv_vm_msg_move(const char* mailbox, const char* context, size_t count, const char* old_folder,
                    const char* const* ids, const char* new_folder) {
  return guarded_or(
      -1, [&] { return voicemail::move(mailbox, context, count, old_folder, ids, new_folder); });
}

int hlv_vm_msg_remove(const char* mailbox, const char* context, size_t count, const char* folder,
                      const char* const* ids) {
  return guarded_or(-1, [&] { return voicemail::remove(mailbox, context, count, folder, ids); });
}

int hlv_vm_msg_forward(const char* from_mailbox, const char* from_context, const char* from_folder,
                       const char* to_mailbox, const char* to_context, const char* to_folder,
                       size_t count, const char* const* ids, int delete_old) {
  return guarded_or(-1, [&] {
    const auto from =
        voicemail::find_place(or_empty(from_mailbox), from_context, or_empty(from_folder));
    const auto to = voicemail::find_place(or_empty(to_mailbox), to_context, or_empty(to_folder));
    const auto listed = voicemail::id_list(count, ids);
    if (!from || !to || !listed) return -1;
    return voicemail::forward(*from, *to, *listed, delete_old != 0);
  });
}

int hlv_vm_msg_play(hlv_channel* channel, const char* mailbox, const char* context,
                    const char* folder, const char* id,
                    void (*play)(hlv_channel* channel, const char* file, int duration)) {
  return guarded_or(-1,
                    [&] { return voicemail::play(channel, mailbox, context, folder, id, play); });
}
