// The two dialplan applications: a voicemail message played with "#" and "*", whose every jump
// the phone hears of, and a sound played with the dialplan's keys, whose outcome goes into channel
// variables; and their registration.
#include "api/phone_apps.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "api/phone_method_internal_api/voicemail.h"
#include "halvoran/channel.h"
#include "halvoran/config.h"
#include "halvoran/pbx.h"
#include "halvoran/playback.h"
#include "halvoran/voicemail.h"
#include "module/common.h"
#include "module/res_zorbel_phone.h"
#include "support/guarded.h"
#include "support/handle.h"

namespace zorbel {
namespace {

constexpr char control_playback_application[] = "ZorbelControlPlayback";
constexpr int default_skip_ms = 3000;

// The arguments of an application, split at unquoted commas: absent past the last one given.
template <size_t Count>
class arguments {
 public:
  explicit arguments(const char* data) : text_(data) {
    std::array<char*, Count> found{};
    given_ = __hlv_app_separate_args(text_.data(), ',', found.data(), Count);
    for (size_t index = 0; index < given_; ++index) values_[index] = found[index];
  }

  size_t given() const { return given_; }
  // Absent, or a text that may be empty.
  std::optional<std::string> operator[](size_t index) const { return values_[index]; }
  std::string text(size_t index) const { return values_[index].value_or(""); }

 private:
  std::string text_;
  size_t given_ = 0;
  std::array<std::optional<std::string>, Count> values_;
};

const char* or_null(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// ---- ZorbelVoicemailPlayback ----

// The phone follows the playback by these events; it relies on the single quotes of the body.
void vm_play_location_cb(hlv_channel* channel, long position_ms, hlv_playback_event event) {
  if (event != HLV_PLAYBACK_REWIND && event != HLV_PLAYBACK_FORWARD) return;
  guarded([&] {
    const std::string body = format("{'location':%ld}", position_ms / 1000);
    const handle<hlv_variable, hlv_variables_destroy> headers(
        allocated(hlv_variable_new("X-Event-Name", "zorbel.voicemail.play.location.change")));
    // A technology without a sender drops the event: the playback goes on.
    kvex_info_send(channel, headers.get(), "application/json", body.c_str(), nullptr);
  });
}

// A message of five seconds or more is skipped through in fifths, a shorter one in steps of
// three seconds.
void vm_play_file_cb(hlv_channel* channel, const char* file, int duration) {
  const int fifth = duration / 5;
  const int skip_ms = fifth != 0 ? fifth * 1000 : default_skip_ms;
  long offset_ms = 0;
  hlv_control_streamfile_w_cb(channel, file, "#", "*", "0", "0", nullptr, skip_ms, &offset_ms,
                              vm_play_location_cb);
}

// The application itself, its log lines named by this function; the entry point below guards it.
int play_voicemail_message(hlv_channel* channel, const char* data) {
  constexpr char usage[] = "ZorbelVoicemailPlayback requires arguments (mailbox|folder|message)\n";
  if (!data || !*data) {
    KVEX_LOG("%s", usage);
    return -1;
  }
  const arguments<3> given(data);
  if (given.text(0).empty() || given.text(1).empty() || given.text(2).empty()) {
    KVEX_LOG("%s", usage);
    return -1;
  }
  if (hlv_channel_state(channel) != HLV_STATE_UP) hlv_answer(channel);
  const vm_mailbox mailbox(given.text(0));
  const int played = hlv_vm_msg_play(channel, mailbox.box.c_str(), mailbox.context_or_null(),
                                     given.text(1).c_str(), given.text(2).c_str(), vm_play_file_cb);
  pbx_builtin_setvar_helper(channel, "VOICEMAIL_PLAYBACKSTATUS",
                            played == 0 ? "SUCCESS" : "FAILED");
  return 0;
}

int vm_play_exec(hlv_channel* channel, const char* data) {
  return guarded_or(-1, [&] { return play_voicemail_message(channel, data); });
}

// ---- ZorbelControlPlayback ----

// Data: file, skipms, ff, rew, stop, pause, restart, options. The options name no letter, so they
// change nothing.
enum control_argument : size_t { file, skipms, ff, rew, stop, pause, restart, options, count };

struct control_key {
  control_argument argument;
  const char* invalid;
};

// In the order in which they are checked.
constexpr control_key control_keys[] = {
    {ff, "Invalid fast forward key specified.\n"}, {rew, "Invalid rewind key specified.\n"},
    {stop, "Invalid stop specified.\n"},           {pause, "Invalid pause key specified.\n"},
    {restart, "Invalid restart key specified.\n"},
};

bool valid_key(char key) { return (key >= '0' && key <= '9') || key == '#' || key == '*'; }

// A skip that is absent, zero or has no leading digits is the default; so is a negative one,
// which would turn the keys round.
int skip_of(const std::optional<std::string>& text) {
  const std::optional<int64_t> number = text ? leading_number(*text) : std::nullopt;
  if (!number || *number <= 0) return default_skip_ms;
  return static_cast<int>(std::min<int64_t>(*number, INT_MAX));
}

// The application itself, its log lines named by this function; the entry point below guards it.
int control_playback(hlv_channel* channel, const char* data) {
  constexpr char usage[] = "ZorbelControlPlayback requires an argument (filename)\n";
  if (!data || !*data) {
    KVEX_LOG("%s", usage);
    return -1;
  }
  const arguments<count> given(data);
  if (given.given() == 0) {
    KVEX_LOG("%s", usage);
    return -1;
  }
  std::array<std::optional<std::string>, count> keys;
  std::string keys_in_use;
  for (const control_key& each : control_keys) {
    const std::optional<std::string> key = given[each.argument];
    if (!key || key->empty()) continue;
    if (!valid_key(key->front())) {
      KVEX_LOG("%s", each.invalid);
      continue;
    }
    keys_in_use += key->front();
    keys[each.argument] = key;
  }
  if (!keys[ff] && keys_in_use.find('#') == std::string::npos) keys[ff] = "#";
  if (!keys[rew] && keys_in_use.find('*') == std::string::npos) keys[rew] = "*";
  KVEX_DEBUG(1, "Forward key = %s, Rewind key = %s\n", keys[ff].value_or("").c_str(),
             keys[rew].value_or("").c_str());

  long offset_ms = 0;
  int result = hlv_control_streamfile(channel, given.text(file).c_str(), or_null(keys[ff]),
                                      or_null(keys[rew]), or_null(keys[stop]), or_null(keys[pause]),
                                      or_null(keys[restart]), skip_of(given[skipms]), &offset_ms);
  const char* status = "SUCCESS";
  if (result < 0) {
    status = "ERROR";
    result = 0;
  } else if (result > 0 && keys[stop] &&
             keys[stop]->find(static_cast<char>(result)) != std::string::npos) {
    status = "USERSTOPPED";
    pbx_builtin_setvar_helper(channel, "CPLAYBACKSTOPKEY", format("%c", result).c_str());
    result = 0;
  }
  pbx_builtin_setvar_helper(channel, "CPLAYBACKSTATUS", status);
  pbx_builtin_setvar_helper(channel, "CPLAYBACKOFFSET", format("%ld", offset_ms).c_str());
  return result;
}

int controlplayback_exec(hlv_channel* channel, const char* data) {
  return guarded_or(-1, [&] { return control_playback(channel, data); });
}

struct application {
  const char* name;
  int (*execute)(hlv_channel* channel, const char* data);
};

constexpr application applications[] = {
    {control_playback_application, controlplayback_exec},
    {vm_play_application, vm_play_exec},
};

}  // namespace

int phone_apps_load() {
  int result = 0;
  std::vector<const char*> registered;
  for (const application& each : applications) {
    const int outcome = hlv_register_application2(each.name, each.execute, phone_module_self());
    if (outcome == 0) registered.push_back(each.name);
    result |= outcome;
  }
  // The module's stop does not run after a failed start, so nothing may be left behind; a name
  // that another module holds stays its own.
  if (result != 0) {
    for (const char* name : registered) hlv_unregister_application(name);
  }
  return result;
}

int phone_apps_unload() {
  int result = 0;
  for (const application& each : applications) result |= hlv_unregister_application(each.name);
  return result;
}

}  // namespace zorbel
