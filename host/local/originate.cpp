// Local channels and the manager action Originate. "Channel: Local/EXTEN[@CONTEXT]" makes a pair
// of channels joined to each other: ";2" runs that extension of the dialplan, and ";1", the
// originated side, runs the action's Application with its Data (or its Exten of its Context).
// Each half runs on a thread of its own; when one ends, it hangs up the other. The host hangs up
// every pair as it stops and waits for their threads, before the modules unload.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "halvoran/channel.h"
#include "host/channel/channels.h"
#include "host/common.h"
#include "host/manager/host_actions.h"
#include "host/pbx/applications.h"
#include "host/pbx/dialplan.h"
#include "host/pbx/interpreter.h"
#include "host/service.h"
#include "support/manager.h"

namespace halvoran {
namespace {

constexpr std::string_view local_prefix = "Local/";
constexpr const char* default_context = "default";

constexpr hlv_channel_driver local_driver{"Local", nullptr};

// What the originated side runs.
struct originated {
  std::string application;  // With `data`; or else `extension` in `context`.
  std::string data;
  std::string extension;
  std::string context;
};

struct pair_threads {
  std::mutex lock;
  std::condition_variable ended;
  std::vector<ref<hlv_channel>> channels;  // Of the halves that run.
  int running = 0;
  bool stopping = true;
};

pair_threads& pairs() {
  static pair_threads threads;
  return threads;
}

void forget(hlv_channel& channel) {
  const std::scoped_lock lock(pairs().lock);
  auto& channels = pairs().channels;
  std::erase_if(channels, [&](const ref<hlv_channel>& each) { return each.get() == &channel; });
  --pairs().running;
  pairs().ended.notify_all();
}

// One half's thread: runs, then hangs up both halves. The list of pairs holds the channel until
// it is forgotten, last.
void run_half(ref<hlv_channel> self, ref<hlv_channel> other, const originated& what) {
  guarded([&] {
    run_frame frame{.channel = self.get()};
    const current_run_scope current(frame);
    if (what.application.empty()) {
      run_extension(frame, what.context, what.extension);
    } else {
      execute_application(frame, what.application, what.data, false);
    }
  });
  channel_hangup(*self);
  channel_hangup(*other);
  hlv_channel* const ended = self.get();
  self = nullptr;
  other = nullptr;
  forget(*ended);
}

// "Local/EXTEN[@CONTEXT]" as extension and context.
std::optional<std::pair<std::string, std::string>> local_destination(std::string_view channel) {
  if (!istarts_with(channel, local_prefix)) return std::nullopt;
  const halves parts = split_once(channel.substr(local_prefix.size()), '@');
  const std::string_view extension = trim(parts.head);
  const std::string_view context = trim(parts.tail.value_or(default_context));
  if (extension.empty() || context.empty()) return std::nullopt;
  return std::pair{std::string(extension), std::string(context)};
}

// Both halves up and counted before either thread starts, so that a stop finds them.
bool start_pair(const std::string& extension, const std::string& context, const originated& what) {
  const std::string peer = extension + "@" + context;
  const std::scoped_lock lock(pairs().lock);
  if (pairs().stopping) return false;
  ref<hlv_channel> near = channel_alloc(local_driver, peer, nullptr, nullptr, ";1");
  ref<hlv_channel> far = channel_alloc(local_driver, peer, nullptr, nullptr, ";2");
  hlv_answer(near.get());
  hlv_answer(far.get());
  pairs().channels.push_back(near);
  pairs().channels.push_back(far);
  pairs().running += 2;
  const originated dialled{.extension = extension, .context = context};
  std::thread(run_half, far, near, dialled).detach();
  std::thread(run_half, near, far, what).detach();
  return true;
}

void originate_action(const manager_call& call) {
  const auto destination = local_destination(call.header("Channel"));
  if (!destination) return call.send_error("Channel must be Local/extension[@context]");
  const auto& [extension, context] = *destination;
  if (!extension_exists(context, extension)) return call.send_error("Extension does not exist.");
  originated what{.application = std::string(trim(call.header("Application"))),
                  .data = call.header("Data"),
                  .extension = std::string(trim(call.header("Exten"))),
                  .context = std::string(non_empty_or(trim(call.header("Context")), context))};
  if (what.application.empty() && what.extension.empty()) {
    return call.send_error("Application or Exten is required");
  }
  if (!start_pair(extension, context, what)) return call.send_error("Originate failed");
  // Async or not, the pair is up now; the answer does not wait for the dialplan.
  call.send_ack("Originate successfully queued");
}

constexpr manager::host_action actions[] = {
    {"Originate", manager_action<originate_action>},
};

bool start(const host_settings&) {
  {
    const std::scoped_lock lock(pairs().lock);
    pairs().stopping = false;
  }
  return manager::register_actions(actions);
}

void stop() {
  manager::unregister_actions(actions);
  std::unique_lock lock(pairs().lock);
  pairs().stopping = true;
  const std::vector<ref<hlv_channel>> running = pairs().channels;
  lock.unlock();
  for (const auto& each : running) channel_hangup(*each);
  lock.lock();
  pairs().ended.wait(lock, [] { return pairs().running == 0; });
}

const service_registration registered{{"local", order_placed_calls, start, stop}};

}  // namespace
}  // namespace halvoran
