// The host's MixMonitor and StopMixMonitor actions. A recording runs on a call in progress until it
// is stopped, its channel hangs up, or the host stops; it then lasts as long as the host's clock
// ran meanwhile, and ends as a file in the monitor folder and as a message in each folder that its
// m() option names. The host carries no audio, so the sound is silence.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "halvoran/channel.h"
#include "halvoran/manager.h"
#include "halvoran/utils.h"
#include "host/channel/channels.h"
#include "host/common.h"
#include "host/manager/host_actions.h"
#include "host/service.h"
#include "host/voicemail/store.h"
#include "support/manager.h"

namespace halvoran::voicemail {
namespace {

using support::manager_call;

struct recording {
  ref<hlv_channel> channel;
  std::string file;
  std::vector<place> targets;
  timeval started;
};

std::mutex lock;  // Over everything below.
std::vector<recording> recordings;

// Under the lock, so that a channel that hangs up after it was found is heard of after its
// recording was added.
ref<hlv_channel> channel_named(std::string_view name) {
  hlv_channel_iterator* const channels =
      hlv_channel_iterator_by_name_new(std::string(name).c_str());
  if (!channels) return nullptr;
  ref<hlv_channel> found;
  while (auto each = ref<hlv_channel>::adopt(hlv_channel_iterator_next(channels))) {
    if (iequals(each->name, name)) {
      found = std::move(each);
      break;
    }
  }
  hlv_channel_iterator_destroy(channels);
  return found;
}

// "m(box@context/Folder&...)": where the recording goes, or none when a mailbox or folder is
// unknown. Other options change nothing here.
std::optional<std::vector<place>> targets_of(std::string_view options) {
  std::vector<place> targets;
  for (size_t at = 0; at < options.size(); ++at) {
    const char option = options[at];
    std::string_view argument;
    if (at + 1 < options.size() && options[at + 1] == '(') {
      const size_t end = options.find(')', at + 2);
      if (end == options.npos) return std::nullopt;
      argument = options.substr(at + 2, end - at - 2);
      at = end;
    }
    if (option != 'm') continue;
    for (const std::string_view each : split(argument, '&')) {
      const auto [address, folder] = split_once(trim(each), '/');
      const auto [box, context] = split_once(address, '@');
      std::optional<place> target = find_place(
          box, context ? std::string(*context).c_str() : nullptr, folder.value_or("INBOX"));
      if (!target) return std::nullopt;
      targets.push_back(std::move(*target));
    }
  }
  return targets;
}

int64_t seconds_since(const timeval& started) {
  const timeval now = hlv_tvnow();
  const int64_t elapsed_us =
      (int64_t{now.tv_sec} - started.tv_sec) * 1000000 + (int64_t{now.tv_usec} - started.tv_usec);
  return std::max<int64_t>(elapsed_us / 1000000, 0);
}

// The peer of "TECH/peer-0000002a".
std::string peer_of(std::string_view channel) {
  std::string_view peer = split_once(channel, '/').tail.value_or(channel);
  const size_t dash = peer.rfind('-');
  return std::string(dash == peer.npos ? peer : peer.substr(0, dash));
}

// Without the lock: writes the sound and the messages.
void finish(const recording& ended) {
  const int64_t duration = seconds_since(ended.started);
  const std::string folder = settings().var_directory + "/monitor";
  mkdir(folder.c_str(), 0700);
  const std::string sound = folder + "/" + ended.file;
  if (!write_silence(sound, duration)) {
    HLV_LOG(HLV_LOG_WARNING, "Unable to write the recording %s\n", sound.c_str());
    return;
  }
  const std::string peer = peer_of(ended.channel->name);
  for (const place& each : ended.targets) {
    const std::scoped_lock guard(spool_lock());
    const message record{.id = new_id(each.owner),
                         .callerid = format("\"%s\" <%s>", peer.c_str(), peer.c_str()),
                         .origdate = date_text(ended.started.tv_sec),
                         .origtime = ended.started.tv_sec,
                         .duration = std::to_string(duration),
                         .folder = each.folder};
    add_message(each.owner, record,
                [&](const std::string& path) { return copy_sound(path, sound); });
  }
}

// Takes the recording that `matches` finds out of the list, and finishes it.
template <class Matches>
bool end_recording(Matches matches) {
  std::optional<recording> ended;
  {
    const std::scoped_lock guard(lock);
    const auto found = std::ranges::find_if(recordings, matches);
    if (found == recordings.end()) return false;
    ended = std::move(*found);
    recordings.erase(found);
  }
  finish(*ended);
  return true;
}

void mix_monitor(const manager_call& call) {
  const std::string_view name = trim(call.header("Channel"));
  const std::string_view file = trim(call.header("File"));
  if (name.empty()) return call.send_error("No channel specified");
  // A plain name in the monitor folder.
  if (!path_safe(file)) return call.send_error("No usable file specified");
  const std::optional<std::vector<place>> targets = targets_of(call.header("Options"));
  if (!targets) return call.send_error("No such mailbox or folder");
  const std::scoped_lock guard(lock);
  ref<hlv_channel> channel = channel_named(name);
  if (!channel) return call.send_error("No such channel");
  const auto recorded = [&](const recording& each) { return each.channel == channel; };
  if (std::ranges::any_of(recordings, recorded)) {
    return call.send_error("The channel is already being recorded");
  }
  recordings.push_back({std::move(channel), std::string(file), *targets, hlv_tvnow()});
  call.send_ack("Started mixmonitor");
}

void stop_mix_monitor(const manager_call& call) {
  const std::string_view name = trim(call.header("Channel"));
  if (name.empty()) return call.send_error("No channel specified");
  const bool stopped =
      end_recording([&](const recording& each) { return iequals(each.channel->name, name); });
  if (!stopped) return call.send_error("No MixMonitor on that channel");
  call.send_ack("Stopped MixMonitor on channel");
}

void on_hangup(hlv_channel& channel) {
  end_recording([&](const recording& each) { return each.channel.get() == &channel; });
}

const hangup_registration hangups{on_hangup};

constexpr manager::host_action actions[] = {
    {"MixMonitor", support::manager_action<mix_monitor>},
    {"StopMixMonitor", support::manager_action<stop_mix_monitor>},
};

}  // namespace

bool recordings_start() { return manager::register_actions(actions); }

void recordings_stop() {
  manager::unregister_actions(actions);
  while (end_recording([](const recording&) { return true; })) {
  }
}

}  // namespace halvoran::voicemail
