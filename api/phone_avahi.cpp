// The DNS-SD announcement. All avahi objects live under `avlock`. The thread "avahi_thread" holds
// it except while it waits in poll(), so that every callback of the loop runs with it held and the
// life cycle can take it only between two of them. The client is kept alive while the daemon is
// away; it announces whenever it runs.
#include "api/phone_avahi.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "halvoran/threads.h"
#include "module/common.h"
#include "module/phone_config.h"
#include "support/guarded.h"
#include "support/handle.h"

namespace zorbel {
namespace {

constexpr char service_type[] = "_zorbelproxy._udp";

using poll_owner = handle<AvahiSimplePoll, avahi_simple_poll_free>;
using client_owner = handle<AvahiClient, avahi_client_free>;
using group_owner = handle<AvahiEntryGroup, avahi_entry_group_free>;
using text_list_owner = handle<AvahiStringList, avahi_string_list_free>;
using avahi_text = handle<char, avahi_free>;

std::mutex avlock;
std::condition_variable avcond;  // The thread's loop has ended.

poll_owner poll_loop;
client_owner client;
group_owner group;  // Freed before the client, which would free it too.
std::optional<pthread_t> thread;
bool ended = false;  // The thread's loop is over; it only returns now.
// The name of the last announcement tried, from which a collision derives the next one, so that
// each collision moves on to a name not yet tried.
std::string last_name;

void drop_group() {
  if (!group) return;
  avahi_entry_group_reset(group.get());
  group.reset();
}

// The TXT records of the current settings; null after a failure, which is logged.
text_list_owner txt_records(const phone_settings& settings) {
  text_list_owner records(avahi_string_list_new("serviceType=halvoran", nullptr));
  if (!records) {
    KVEX_LOG("Failed to create Avahi string list.\n");
    return nullptr;
  }
  if (settings.mdns_address.empty()) return records;
  // One TXT string holds at most 255 bytes.
  char url[256];
  std::snprintf(url, sizeof url, "sipUrl=sip:proxy@%s:%s%s%s", settings.mdns_address.c_str(),
                settings.mdns_port.c_str(), settings.mdns_transport.empty() ? "" : ";transport=",
                settings.mdns_transport.c_str());
  AvahiStringList* const added = avahi_string_list_add(records.get(), url);
  if (!added) {
    KVEX_LOG("Failed to add to Avahi string list.\n");
    return nullptr;
  }
  // The new head holds the old list, which is freed with it.
  static_cast<void>(records.release());
  return text_list_owner(added);
}

void group_callback(AvahiEntryGroup* changed, AvahiEntryGroupState state, void*);

// Announces the service under `name` unless it stands already.
void create_service(AvahiClient* owner, const std::string& name) {
  const auto settings = phone_config_get();
  if (!settings->service_discovery_enabled) return;
  if (!group) {
    group.reset(avahi_entry_group_new(owner, group_callback, nullptr));
    if (!group) {
      KVEX_LOG("Could not create Avahi group\n");
      return;
    }
  }
  if (avahi_entry_group_is_empty(group.get()) == 0) return;
  const text_list_owner records = txt_records(*settings);
  if (!records) return;
  last_name = name;
  // Text such as "5060x" is port 5060; a larger number keeps its low 16 bits.
  const auto port = static_cast<uint16_t>(std::strtol(settings->mdns_port.c_str(), nullptr, 10));
  if (avahi_entry_group_add_service_strlst(group.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                           AvahiPublishFlags(0), name.c_str(), service_type,
                                           nullptr, nullptr, port, records.get()) >= 0) {
    avahi_entry_group_commit(group.get());
  }
}

void group_callback(AvahiEntryGroup* changed, AvahiEntryGroupState state, void*) {
  guarded([&] {
    if (state != AVAHI_ENTRY_GROUP_COLLISION) return;
    const avahi_text alternative(avahi_alternative_service_name(last_name.c_str()));
    if (alternative) create_service(avahi_entry_group_get_client(changed), alternative.get());
  });
}

void client_callback(AvahiClient* changed, AvahiClientState state, void*);

AvahiClient* new_client() {
  int error = 0;
  return avahi_client_new(avahi_simple_poll_get(poll_loop.get()), AVAHI_CLIENT_NO_FAIL,
                          client_callback, nullptr, &error);
}

// Follows the client's state; its log lines are named by this function, which the callback guards.
void client_changed(AvahiClient* changed, AvahiClientState state) {
  switch (state) {
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
      drop_group();
      return;
    case AVAHI_CLIENT_S_RUNNING:
      create_service(changed, phone_config_get()->service_name);
      return;
    case AVAHI_CLIENT_FAILURE:
      // A client that fails while it is being made is not ours yet: its maker sees the failure.
      if (avahi_client_errno(changed) != AVAHI_ERR_DISCONNECTED || client.get() != changed) {
        return;
      }
      drop_group();
      client.reset();
      client.reset(new_client());
      if (client) return;
      KVEX_LOG("Could not create Avahi client.\n");
      // This runs on the thread itself, which cannot wait for its own end: it leaves its loop,
      // and whoever comes next joins it and frees the poll.
      avahi_simple_poll_quit(poll_loop.get());
      return;
    default:
      return;
  }
}

void client_callback(AvahiClient* changed, AvahiClientState state, void*) {
  guarded([&] { client_changed(changed, state); });
}

int avahi_poll(pollfd* descriptors, unsigned count, int timeout, void*) {
  avlock.unlock();
  const int result = ::poll(descriptors, count, timeout);
  avlock.lock();
  return result;
}

void* avahi_thread(void*) {
  std::unique_lock lock(avlock);
  avahi_simple_poll_loop(poll_loop.get());
  ended = true;
  avcond.notify_all();
  return nullptr;
}

// With `avlock` held through `lock`. Ends the loop and the thread and frees the poll; afterwards
// nothing runs.
void stop_avahi_thread(std::unique_lock<std::mutex>& lock) {
  if (thread) {
    avahi_simple_poll_quit(poll_loop.get());
    avcond.wait(lock, [] { return ended; });
    pthread_join(*thread, nullptr);
  }
  thread.reset();
  poll_loop.reset();
}

// A thread that gave up by itself, or whose loop failed, is joined here, so that the caller finds
// nothing running.
void reap_ended_thread(std::unique_lock<std::mutex>& lock) {
  if (!thread || !ended) return;
  drop_group();
  client.reset();
  stop_avahi_thread(lock);
}

// libdbus, under the client library, keeps process-wide state that only its shutdown call gives
// back, and that call would break any other user of it in the process. Both libraries therefore
// stay loaded once the module has used them, so that an unload neither loses that state nor leaves
// it behind in unmapped memory.
void keep_client_library_loaded() {
  static const bool kept = [] {
    Dl_info library{};
    if (dladdr(reinterpret_cast<void*>(&avahi_client_new), &library) == 0) return false;
    return dlopen(library.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
  }();
  static_cast<void>(kept);
}

// With `avlock` held through `lock` and no poll: makes the poll, the thread and the client.
void start_locked(std::unique_lock<std::mutex>& lock) {
  keep_client_library_loaded();
  poll_loop.reset(avahi_simple_poll_new());
  if (!poll_loop) return;
  avahi_simple_poll_set_func(poll_loop.get(), avahi_poll, nullptr);
  ended = false;
  pthread_t started{};
  // The thread waits for `avlock` until this start is over.
  if (hlv_pthread_create_stack(&started, avahi_thread, nullptr, hlv_background_stacksize()) != 0) {
    // Without its poll, the next reload tries again.
    poll_loop.reset();
    return;
  }
  thread = started;
  client.reset(new_client());
  if (client) return;
  KVEX_LOG("Could not create Avahi client.\n");
  stop_avahi_thread(lock);
}

}  // namespace

void avahi_start() {
  guarded([] {
    std::unique_lock lock(avlock);
    reap_ended_thread(lock);
    if (!poll_loop) start_locked(lock);
  });
}

void avahi_reload() {
  guarded([] {
    const std::string name = phone_config_get()->service_name;
    std::unique_lock lock(avlock);
    reap_ended_thread(lock);
    if (!poll_loop) {
      start_locked(lock);
      return;
    }
    // A client that does not run announces once it does.
    if (!client || avahi_client_get_state(client.get()) != AVAHI_CLIENT_S_RUNNING) return;
    drop_group();
    create_service(client.get(), name);
  });
}

void avahi_stop() {
  guarded([] {
    std::unique_lock lock(avlock);
    if (!poll_loop) return;
    drop_group();
    client.reset();
    stop_avahi_thread(lock);
  });
}

}  // namespace zorbel
