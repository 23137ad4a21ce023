// Reading sip.conf and users.conf into the snapshot that the SIP channel driver reads.
#include "host/sip/directory.h"

#include <mutex>

#include "host/common.h"
#include "support/config.h"

namespace halvoran {
namespace {

std::mutex snapshot_lock;
std::shared_ptr<const sip_directory> snapshot = std::make_shared<sip_directory>();

// Whether each of the files was valid, so that the parts it feeds can be kept when it is not.
struct loaded_files {
  config sip = config::load("sip.conf", "chan_sip.so");
  config users = config::load("users.conf", "chan_sip.so");
};

// users.conf comes first, so that a peer of sip.conf takes the place of a user of that name.
void read_peers(const config& users, const config& sip, sip_directory& into) {
  for (const config* file : {&users, &sip}) {
    for (const section each : file->sections()) {
      if (iequals(each.name(), "general")) continue;
      into.peers.insert_or_assign(
          each.name(), sip_peer{.name = each.name(),
                                .context = non_empty_or(each.value("context"), "default"),
                                .secret = each.value("secret")});
    }
  }
  const std::optional<section> general = sip.find("general");
  if (!general) return;
  into.accept_outofcall_message = hlv_true(general->value("accept_outofcall_message"));
  into.outofcall_message_context = general->value("outofcall_message_context");
}

}  // namespace

void sip_directory_load() {
  const loaded_files files;
  const std::shared_ptr<const sip_directory> previous = sip_directory_now();
  auto next = std::make_shared<sip_directory>();
  if (files.sip.invalid() || files.users.invalid()) {
    next->peers = previous->peers;
    next->accept_outofcall_message = previous->accept_outofcall_message;
    next->outofcall_message_context = previous->outofcall_message_context;
  } else {
    read_peers(files.users, files.sip, *next);
  }
  const std::scoped_lock lock(snapshot_lock);
  snapshot = std::move(next);
}

void sip_directory_clear() {
  auto empty = std::make_shared<const sip_directory>();
  const std::scoped_lock lock(snapshot_lock);
  snapshot.swap(empty);
}

std::shared_ptr<const sip_directory> sip_directory_now() {
  const std::scoped_lock lock(snapshot_lock);
  return snapshot;
}

}  // namespace halvoran
