// The voicemail store. A null `context` is "default"; folder names ignore case. A call that names
// an unknown mailbox, folder or message fails and changes nothing.
#pragma once

#include <stddef.h>

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_channel;

struct hlv_vm_msg_snapshot {
  const char* msg_id;
  const char* callerid;
  const char* origdate;
  const char* duration;
  const char* folder_name;
};

struct hlv_vm_folder_snapshot {
  size_t count;
  const struct hlv_vm_msg_snapshot* messages;
};

struct hlv_vm_mailbox_snapshot {
  size_t total_msg_num;
  size_t folder_count;
  const struct hlv_vm_folder_snapshot* folders;  // By folder index.
};

enum hlv_vm_sort { HLV_VM_SORT_BY_ID = 0, HLV_VM_SORT_BY_TIME = 1 };

// Reads one folder, or all when `folder` is null. With `combine_inbox_and_old`, the list of INBOX
// also takes the messages of Old and Urgent. Null on failure.
struct hlv_vm_mailbox_snapshot* hlv_vm_mailbox_snapshot_create(const char* mailbox,
                                                               const char* context,
                                                               const char* folder, int descending,
                                                               enum hlv_vm_sort sort,
                                                               int combine_inbox_and_old);
void hlv_vm_mailbox_snapshot_destroy(struct hlv_vm_mailbox_snapshot* snapshot);

// "" for an index that has no folder.
const char* hlv_vm_index_to_foldername(size_t index);

// A moved message keeps its id.
int hlv_vm_msg_move(const char* mailbox, const char* context, size_t count, const char* old_folder,
                    const char* const* ids, const char* new_folder);
int hlv_vm_msg_remove(const char* mailbox, const char* context, size_t count, const char* folder,
                      const char* const* ids);
// Each copy gets an id of its own.
int hlv_vm_msg_forward(const char* from_mailbox, const char* from_context, const char* from_folder,
                       const char* to_mailbox, const char* to_context, const char* to_folder,
                       size_t count, const char* const* ids, int delete_old);

// Calls `play` with the message's sound and its duration in seconds. The sound is named as playback
// names sounds: its path without the extension.
int hlv_vm_msg_play(struct hlv_channel* channel, const char* mailbox, const char* context,
                    const char* folder, const char* id,
                    void (*play)(struct hlv_channel* channel, const char* file, int duration));

HLV_END_DECLS
