// MixMonitor and StopMixMonitor on a real call that SIPp holds: a recording lasts as long as the
// host's clock ran, and ends as a message in the folder that its m() option names, when it is
// stopped or when its channel hangs up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <string>

#include "halvoran/channel.h"
#include "halvoran/voicemail.h"
#include "host/clock.h"
#include "host/sip/calls.h"
#include "support/handle.h"
#include "support/object.h"
#include "tests/rig/channels.h"
#include "tests/rig/rig.h"
#include "tests/rig/sipp.h"

namespace {

using support::ref;
using snapshot_owner = support::handle<hlv_vm_mailbox_snapshot, hlv_vm_mailbox_snapshot_destroy>;

// place_call() has SIPp hold a call in the background, start() and stop() act on its channel
// through manager actions, and messages_in() reads the mailbox to see what was stored. Time passes
// for the recording only when a test advances the clock.
class mixmonitor : public testing::Test {
 protected:
  // The user and password match those SIPp is given in place_call(). Mailbox 100 is the only one,
  // so 101 can serve as a missing mailbox.
  mixmonitor()
      : sip_port_(rig::free_port()),
        host_({{"sip.conf", "[alice]\nsecret = alice-secret\n"},
               {"voicemail.conf", "[default]\n100 => 1234,Alice\n"}},
              rig::listening_on(0, sip_port_)) {}

  // A call from alice, held until the host sends an INFO in it; its channel once it is up.
  ref<hlv_channel> place_call() {
    // run_sipp() returns only when the call is over, so it needs a thread of its own. With a
    // deferred launch it would not start before get(), and the wait below would find no channel.
    call_ = std::async(std::launch::async, [this] {
      return rig::run_sipp({.scenario = "call.xml",
                            .host_address = rig::listen_at(sip_port_),
                            .user = "alice",
                            .password = "alice-secret"});
    });
    ref<hlv_channel> channel;
    // The assignment inside the condition keeps the channel that was found. After a timeout it is
    // null, which the tests check.
    rig::wait_until([&] { return bool(channel = rig::channel_named("SIP/alice-")); });
    return channel;
  }

  // The INFO makes SIPp hang up; true once it has ended well.
  bool hang_up(const ref<hlv_channel>& channel) {
    const bool sent = rig::send_info(*channel);
    // get() waits for SIPp to exit and can be called only once per call. If the INFO was not sent
    // it is skipped, since nothing would have told SIPp to hang up.
    return sent && call_.get().status == 0;
  }

  // The messages of one folder of mailbox 100, as "id duration".
  static std::vector<std::pair<std::string, std::string>> messages_in(size_t folder) {
    std::vector<std::pair<std::string, std::string>> found;
    // The index is turned into a name to ask for one folder, then used again to pick that folder
    // from the snapshot.
    const snapshot_owner snapshot(hlv_vm_mailbox_snapshot_create(
        "100", nullptr, hlv_vm_index_to_foldername(folder), 0, HLV_VM_SORT_BY_ID, 0));
    // No snapshot gives the same empty list as a folder without messages.
    if (!snapshot) return found;
    const hlv_vm_folder_snapshot& list = snapshot->folders[folder];
    for (size_t each = 0; each < list.count; ++each) {
      found.emplace_back(list.messages[each].msg_id, list.messages[each].duration);
    }
    return found;
  }

  // Returns the raw reply, which success() and error() judge by its first line.
  static std::string start(const ref<hlv_channel>& channel, const std::string& options) {
    return rig::run_action("Action: MixMonitor\nFile: " + channel->uniqueid +
                           ".wav\nOptions: " + options + "\nChannel: " + channel->name + "\n");
  }

  static std::string stop(const std::string& channel) {
    return rig::run_action("Action: StopMixMonitor\nChannel: " + channel + "\n");
  }

  // Declared first, so the clock is held before the host starts and until after it is destroyed.
  rig::held_clock clock_;
  // Has to come before host_, whose initializer reads it.
  int sip_port_;
  rig::host host_;
  // Declared last and so destroyed first: the destructor of a future from std::async waits for its
  // task, so SIPp ends while the host is still there.
  std::future<rig::finished> call_;
};

// Positions in the snapshot's folder array; they have to agree with the folder names used in the
// m() options.
constexpr size_t cust5 = 9;
constexpr size_t work = 2;

bool success(const std::string& reply) { return reply.starts_with("Response: Success\r\n"); }
bool error(const std::string& reply) { return reply.starts_with("Response: Error\r\n"); }

TEST_F(mixmonitor, a_stopped_recording_is_a_message_as_long_as_the_clock_ran) {
  ASSERT_TRUE(host_.booted());
  const ref<hlv_channel> channel = place_call();
  ASSERT_TRUE(channel);

  const std::string started = start(channel, "m(100@default/Cust5)");
  ASSERT_TRUE(success(started)) << started;
  EXPECT_TRUE(error(start(channel, "m(100@default/Cust5)")));  // Already recorded.
  halvoran::clock_advance(std::chrono::seconds(7));
  // The message appears only when the recording ends, not while it runs.
  EXPECT_TRUE(messages_in(cust5).empty());
  const std::string stopped = stop(channel->name);
  ASSERT_TRUE(success(stopped)) << stopped;
  EXPECT_TRUE(error(stop(channel->name)));  // Nothing left to stop.

  // No wait is needed here: the message is already stored when StopMixMonitor replies.
  const auto recorded = messages_in(cust5);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].second, "7");
  // A WAV of 16-bit samples at 8 kHz: a 44-byte header and 16000 bytes a second.
  struct stat sound {};
  const std::string path =
      host_.folder().path() + "/var/voicemail/default/100/Cust5/" + recorded[0].first + ".wav";
  ASSERT_EQ(stat(path.c_str(), &sound), 0);
  // Seven seconds give 44 + 112000 = 112044 bytes.
  EXPECT_EQ(sound.st_size, 44 + 7 * 16000);
  std::ifstream in(path, std::ios::binary);
  std::string header(44, '\0');
  in.read(header.data(), 44);
  // The explicit length is needed because the literal contains zero bytes, where a plain C string
  // would end.
  EXPECT_EQ(header, std::string("RIFF\xa4\xb5\x01\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
                                "\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00"
                                "data\x80\xb5\x01\x00",
                                44));
  EXPECT_TRUE(hang_up(channel));
}

TEST_F(mixmonitor, a_channel_that_hangs_up_ends_its_recording) {
  ASSERT_TRUE(host_.booted());
  const ref<hlv_channel> channel = place_call();
  ASSERT_TRUE(channel);
  // Names no context and writes the folder in lower case; the message still has to land in the
  // mailbox's work folder.
  ASSERT_TRUE(success(start(channel, "m(100/work)")));
  halvoran::clock_advance(std::chrono::seconds(3));
  ASSERT_TRUE(hang_up(channel));
  // Unlike a stop, a hang-up gives no reply that marks the recording as stored, so the folder is
  // polled.
  ASSERT_TRUE(rig::wait_until([] { return !messages_in(work).empty(); }));
  EXPECT_EQ(messages_in(work).at(0).second, "3");
  // The reference keeps the channel object, and so its name, readable after the hang-up.
  EXPECT_TRUE(error(stop(channel->name)));
}

TEST_F(mixmonitor, what_it_cannot_record_is_an_error_and_records_nothing) {
  ASSERT_TRUE(host_.booted());
  const ref<hlv_channel> channel = place_call();
  ASSERT_TRUE(channel);
  const std::string file = "File: x.wav\n";
  const std::string on = "Channel: " + channel->name + "\n";
  // Each MixMonitor request is wrong in one respect, in this order: unknown channel, missing
  // mailbox, folder path that climbs out, unknown folder, file path that climbs out, no channel.
  // The last entry stops a channel that does not exist.
  const std::string refused[] = {
      "Action: MixMonitor\n" + file + "Options: m(100@default/Cust5)\nChannel: SIP/bob-1\n",
      "Action: MixMonitor\n" + file + "Options: m(101@default/Cust5)\n" + on,
      "Action: MixMonitor\n" + file + "Options: m(100@default/../101/INBOX)\n" + on,
      "Action: MixMonitor\n" + file + "Options: m(100@default/Spam)\n" + on,
      "Action: MixMonitor\nFile: ../x.wav\nOptions: m(100@default/Cust5)\n" + on,
      "Action: MixMonitor\n" + file + "Options: m(100@default/Cust5)\n",
      std::string("Action: StopMixMonitor\nChannel: SIP/bob-1\n"),
  };
  for (const std::string& action : refused) {
    const std::string reply = rig::run_action(action);
    EXPECT_TRUE(error(reply)) << action << reply;
  }
  // A recording becomes a message only when it ends, so the call is ended before messages are
  // counted.
  ASSERT_TRUE(hang_up(channel));
  // A null folder name asks for the whole mailbox, so a message in any folder would count.
  const snapshot_owner all(
      hlv_vm_mailbox_snapshot_create("100", nullptr, nullptr, 0, HLV_VM_SORT_BY_ID, 0));
  ASSERT_NE(all.get(), nullptr);
  EXPECT_EQ(all->total_msg_num, 0u);
}

}  // namespace
