// The voicemail store: messages put in the spool as files, read back by snapshots, and moved,
// removed, forwarded and played through the store's calls. Only the mailboxes of voicemail.conf
// (and users.conf), the twelve folders and ids that a folder holds ever reach the disk.
#include "halvoran/voicemail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/service.h"
#include "support/handle.h"
#include "tests/rig/rig.h"

namespace {

namespace fs = std::filesystem;

// Gives mailboxes 100 and 101 in default and 200 in sales. The users.conf below adds dora, in
// staff because userscontext says so, while erin opts out of the general hasvoicemail.
constexpr const char* voicemail_conf =
    "[general]\nuserscontext = staff\n"
    "[default]\n100 => 1234,Alice\n101 => 4321,Bob\n"
    "[sales]\n200 => 1111,Carol\n";
constexpr const char* users_conf =
    "[general]\nhasvoicemail = yes\n[dora]\n[erin]\nhasvoicemail = no\n";

// One message to put in the spool. The fields with defaults come last, so a test can leave them
// out when they don't matter to it.
struct put {
  std::string context, box, folder, id;
  long origtime;
  std::string duration = "5";
  std::string callerid = "\"Caller\" <555>";
};

// Starts a host with both configuration files and puts messages into its spool directly, without
// the store's calls, so that what those calls read and change can be checked against the files
// themselves.
class voicemail : public testing::Test {
 protected:
  voicemail() : host_({{"voicemail.conf", voicemail_conf}, {"users.conf", users_conf}}) {}

  std::string spool() const { return host_.folder().path() + "/var/voicemail"; }

  // A message as the spool's format describes it: its sound, then its record.
  void add(const put& message) const {
    const std::string stem = "var/voicemail/" + message.context + "/" + message.box + "/" +
                             message.folder + "/" + message.id;
    host_.folder().write(stem + ".wav", "RIFF sound of " + message.id);
    host_.folder().write(stem + ".msg",
                         "callerid=" + message.callerid +
                             "\norigdate=a date\norigtime=" + std::to_string(message.origtime) +
                             "\nduration=" + message.duration + "\n");
  }

  // Every file below the variable-data directory, with its bytes.
  std::map<std::string, std::string> files() const {
    // Keyed by the path below var, as in "voicemail/default/100/Old/m1.msg". Two of these maps are
    // equal when no file was added, removed, renamed or altered between them, which is how the
    // tests show that a refused call changed nothing.
    std::map<std::string, std::string> found;
    const fs::path top = host_.folder().path() + "/var";
    for (const auto& each : fs::recursive_directory_iterator(top)) {
      if (!each.is_regular_file() || each.path().filename() == "halvoran.ctl") continue;
      std::ifstream in(each.path());
      found[fs::relative(each.path(), top).string()] =
          std::string(std::istreambuf_iterator<char>(in), {});
    }
    return found;
  }

  rig::host host_;
};

// Each folder list of a snapshot as "folder:id" texts, in order.
std::vector<std::vector<std::string>> lists(const hlv_vm_mailbox_snapshot* snapshot) {
  // An empty folder still gets an empty list, so a position here is the folder's index in the
  // snapshot. The name comes from the message and not from the list it is in: in a combined inbox
  // the message a of Old reads "Old:a" at index 0.
  std::vector<std::vector<std::string>> read;
  for (size_t index = 0; index < snapshot->folder_count; ++index) {
    auto& list = read.emplace_back();
    const hlv_vm_folder_snapshot& folder = snapshot->folders[index];
    for (size_t each = 0; each < folder.count; ++each) {
      list.push_back(std::string(folder.messages[each].folder_name) + ":" +
                     folder.messages[each].msg_id);
    }
  }
  return read;
}

using snapshot_owner = support::handle<hlv_vm_mailbox_snapshot, hlv_vm_mailbox_snapshot_destroy>;

TEST_F(voicemail, snapshots_sort_by_id_or_time_and_a_combined_inbox_holds_old_and_urgent) {
  ASSERT_TRUE(host_.booted());
  // Ids and times are chosen to sort differently: by id a, b, c, d, but from newest to oldest b,
  // a, c, d.
  add({"default", "100", "INBOX", "b", 300, "12", "\"Bob\" <101>"});
  add({"default", "100", "INBOX", "c", 100});
  add({"default", "100", "Old", "a", 200});
  add({"default", "100", "Urgent", "d", 50});
  add({"default", "100", "Cust5", "e", 10});
  add({"default", "101", "INBOX", "other", 10});
  // A name that goes on after ".msg" is not a message, so this file must not show up in the
  // counts.
  host_.folder().write("var/voicemail/default/100/INBOX/draft.msg.XYZ", "callerid=x\n");

  {
    const snapshot_owner all{
        hlv_vm_mailbox_snapshot_create("100", nullptr, nullptr, 0, HLV_VM_SORT_BY_ID, 0)};
    ASSERT_NE(all.get(), nullptr);
    // Two in INBOX and one each in Old, Urgent and Cust5; the message of mailbox 101 and the draft
    // are left out.
    EXPECT_EQ(all->total_msg_num, 5u);
    const auto read = lists(all.get());
    ASSERT_EQ(read.size(), 12u);
    EXPECT_EQ(read[0], (std::vector<std::string>{"INBOX:b", "INBOX:c"}));
    EXPECT_EQ(read[1], (std::vector<std::string>{"Old:a"}));
    EXPECT_EQ(read[9], (std::vector<std::string>{"Cust5:e"}));
    EXPECT_EQ(read[11], (std::vector<std::string>{"Urgent:d"}));
    const hlv_vm_msg_snapshot& first = all->folders[0].messages[0];
    EXPECT_STREQ(first.callerid, "\"Bob\" <101>");
    EXPECT_STREQ(first.origdate, "a date");
    EXPECT_STREQ(first.duration, "12");
  }
  {
    // One folder, in any case; combined and newest first.
    const snapshot_owner inbox{
        hlv_vm_mailbox_snapshot_create("100", "DEFAULT", "inbox", 1, HLV_VM_SORT_BY_TIME, 1)};
    ASSERT_NE(inbox.get(), nullptr);
    // The combined inbox takes in INBOX, Old and Urgent. Cust5 was not asked for, which leaves
    // four of the five.
    EXPECT_EQ(inbox->total_msg_num, 4u);
    const auto read = lists(inbox.get());
    EXPECT_EQ(read[0], (std::vector<std::string>{"INBOX:b", "Old:a", "INBOX:c", "Urgent:d"}));
    for (size_t index = 1; index < read.size(); ++index) EXPECT_TRUE(read[index].empty()) << index;
  }
  {
    const snapshot_owner all{
        hlv_vm_mailbox_snapshot_create("100", nullptr, nullptr, 1, HLV_VM_SORT_BY_ID, 1)};
    const auto read = lists(all.get());
    // The order runs through the merged list as a whole, not folder after folder: d, c, b, a come
    // from Urgent, INBOX twice and Old. Their own lists are then empty, so no message is counted
    // twice, and Cust5 still brings the total to five.
    EXPECT_EQ(read[0], (std::vector<std::string>{"Urgent:d", "INBOX:c", "INBOX:b", "Old:a"}));
    EXPECT_TRUE(read[1].empty());
    EXPECT_TRUE(read[11].empty());
    EXPECT_EQ(all->total_msg_num, 5u);
  }
  // Mailboxes of both files; none of another context, a user without voicemail, or a folder that
  // is not one of the twelve.
  for (const auto& [box, context] : std::vector<std::pair<const char*, const char*>>{
           {"200", "sales"}, {"dora", "staff"}, {"101", nullptr}}) {
    const snapshot_owner found{
        hlv_vm_mailbox_snapshot_create(box, context, nullptr, 0, HLV_VM_SORT_BY_ID, 0)};
    EXPECT_NE(found.get(), nullptr) << box;
  }
  // A null context means default: 101 was found that way above, while 200, which is in sales, is
  // not found here.
  for (const auto& [box, context, folder] :
       std::vector<std::tuple<const char*, const char*, const char*>>{{"200", nullptr, nullptr},
                                                                      {"erin", "staff", nullptr},
                                                                      {"100", nullptr, "Spam"},
                                                                      {"300", nullptr, nullptr}}) {
    EXPECT_EQ(hlv_vm_mailbox_snapshot_create(box, context, folder, 0, HLV_VM_SORT_BY_ID, 0),
              nullptr)
        << box;
  }
  EXPECT_STREQ(hlv_vm_index_to_foldername(9), "Cust5");
  // The indexes run from 0 to 11; the first one past them gives an empty text and not null.
  EXPECT_STREQ(hlv_vm_index_to_foldername(12), "");
}

TEST_F(voicemail, a_move_renames_and_keeps_the_id_and_all_or_nothing_is_moved) {
  ASSERT_TRUE(host_.booted());
  add({"default", "100", "INBOX", "m1", 100});
  add({"default", "100", "INBOX", "m2", 200});
  const auto before = files();
  // The id that does not exist comes last, after two that could be moved. A move that went through
  // the list and stopped at the first failure would leave m1 and m2 in Old.
  const char* const ids[] = {"m1", "m2", "gone"};
  EXPECT_NE(hlv_vm_msg_move("100", nullptr, 3, "INBOX", ids, "Old"), 0);
  EXPECT_NE(hlv_vm_msg_move("100", nullptr, 1, "INBOX", ids, "Nowhere"), 0);
  EXPECT_EQ(files(), before);

  // Folder names are matched in any case, but the files land in the directory with the folder's
  // own spelling, Old.
  ASSERT_EQ(hlv_vm_msg_move("100", "default", 2, "inbox", ids, "OLD"), 0);
  auto after = files();
  // The same number of files, with the bytes of the record unchanged, shows that the sound and the
  // record moved together and no copy stayed behind.
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after.at("voicemail/default/100/Old/m1.msg"),
            before.at("voicemail/default/100/INBOX/m1.msg"));
  EXPECT_EQ(after.at("voicemail/default/100/Old/m2.wav"), "RIFF sound of m2");
  EXPECT_EQ(after.count("voicemail/default/100/INBOX/m1.msg"), 0u);

  // An id already in the folder moved to stops the whole move.
  add({"default", "100", "INBOX", "m1", 300});
  // Old holds an m1 from the move above, and this one has another time. Replacing it would lose a
  // message, so both must stay as they are.
  const char* const both[] = {"m1"};
  const auto now = files();
  EXPECT_NE(hlv_vm_msg_move("100", nullptr, 1, "INBOX", both, "Old"), 0);
  EXPECT_EQ(files(), now);
}

TEST_F(voicemail, remove_forward_and_play) {
  ASSERT_TRUE(host_.booted());
  add({"default", "100", "INBOX", "r1", 100, "9"});
  add({"default", "100", "INBOX", "r2", 200});
  const char* const ids[] = {"r1", "r2"};

  ASSERT_EQ(hlv_vm_msg_forward("100", nullptr, "INBOX", "200", "sales", "Work", 2, ids, 0), 0);
  // Forwards r1 a second time, now with delete_old set. Work then holds three copies, two of them
  // made from r1, and INBOX has lost the original.
  ASSERT_EQ(hlv_vm_msg_forward("100", nullptr, "INBOX", "200", "sales", "Work", 1, ids, 1), 0);
  {
    const snapshot_owner copies{
        hlv_vm_mailbox_snapshot_create("200", "sales", "Work", 0, HLV_VM_SORT_BY_ID, 0)};
    ASSERT_EQ(copies->folders[2].count, 3u);
    // Three distinct ids show that a copy gets a new one even when its source was copied before;
    // none may be r1 or r2.
    std::set<std::string> new_ids;
    for (size_t each = 0; each < 3; ++each) {
      const hlv_vm_msg_snapshot& copy = copies->folders[2].messages[each];
      new_ids.insert(copy.msg_id);
      EXPECT_STREQ(copy.callerid, "\"Caller\" <555>");
      EXPECT_TRUE(fs::exists(spool() + "/sales/200/Work/" + copy.msg_id + ".wav"));
    }
    EXPECT_EQ(new_ids.size(), 3u);
    EXPECT_EQ(new_ids.count("r1") + new_ids.count("r2"), 0u);
  }
  // delete_old took r1 away; r2 stays.
  EXPECT_FALSE(fs::exists(spool() + "/default/100/INBOX/r1.msg"));
  EXPECT_TRUE(fs::exists(spool() + "/default/100/INBOX/r2.msg"));

  // Static, so that the player, a lambda without captures, can reach it.
  static std::vector<std::pair<std::string, int>> played;
  const auto player = [](hlv_channel*, const char* file, int duration) {
    played.emplace_back(file, duration);
  };
  add({"default", "100", "Old", "p", 100, "9"});
  EXPECT_EQ(hlv_vm_msg_play(nullptr, "100", nullptr, "old", "p", player), 0);
  // The message is in Old, and a play does not look for it in other folders.
  EXPECT_NE(hlv_vm_msg_play(nullptr, "100", nullptr, "INBOX", "p", player), 0);
  // The player gets the path without an extension, and the duration from the message's record as a
  // number, 9. The refused play must have added no second entry.
  ASSERT_EQ(played,
            (std::vector<std::pair<std::string, int>>{{spool() + "/default/100/Old/p", 9}}));

  // With one id missing the whole removal is refused, so r2, though present, stays.
  EXPECT_NE(hlv_vm_msg_remove("100", nullptr, 2, "INBOX", ids), 0);  // r1 is gone.
  EXPECT_TRUE(fs::exists(spool() + "/default/100/INBOX/r2.msg"));
  // Starting one further in the array leaves r2 as the only id.
  ASSERT_EQ(hlv_vm_msg_remove("100", nullptr, 1, "INBOX", ids + 1), 0);
  EXPECT_FALSE(fs::exists(spool() + "/default/100/INBOX/r2.msg"));
  EXPECT_FALSE(fs::exists(spool() + "/default/100/INBOX/r2.wav"));
}

TEST_F(voicemail, names_that_lead_elsewhere_fail_and_touch_nothing) {
  ASSERT_TRUE(host_.booted());
  add({"default", "100", "INBOX", "x", 100});
  add({"default", "101", "INBOX", "y", 100});
  // The configuration now itself names a context ".." with a mailbox "../101", so the refusals
  // below are checked with such names in the file as well.
  host_.folder().write("voicemail.conf", std::string(voicemail_conf) + "[..]\n../101 => 1,Evil\n");
  halvoran::reload_services();
  const auto before = files();
  // Counts calls of the player, which must not be reached for any of the cases.
  static int plays = 0;
  const auto player = [](hlv_channel*, const char*, int) { ++plays; };

  const struct {
    const char *box, *context, *folder, *id;
  } cases[] = {
      {"100", nullptr, "../101/INBOX", "y"}, {"100", nullptr, "INBOX", "../../101/INBOX/y"},
      {"100", nullptr, "INBOX/../Old", "x"}, {"../101", nullptr, "INBOX", "y"},
      {"101", "..", "INBOX", "y"},           {"100", "default/../default", "INBOX", "x"},
      {"100", nullptr, "INBOX", "x.msg"},    {"100", nullptr, "INBOX", ""},
      {"100", nullptr, "..", "x"},
  };
  // Each case is tried as the source of a move, a removal, a forward and a play, and its mailbox
  // and folder also as the place a forward goes to.
  for (const auto& each : cases) {
    const char* const ids[] = {each.id};
    EXPECT_NE(hlv_vm_msg_move(each.box, each.context, 1, each.folder, ids, "Old"), 0) << each.id;
    // Message x does exist, so in this move the folder it would go to is the thing to refuse.
    // Cases whose folder is INBOX are skipped, as they have no odd folder name to try.
    const char* const present[] = {"x"};
    if (std::string_view(each.folder) != "INBOX") {
      EXPECT_NE(hlv_vm_msg_move("100", nullptr, 1, "INBOX", present, each.folder), 0)
          << each.folder;
    }
    EXPECT_NE(hlv_vm_msg_remove(each.box, each.context, 1, each.folder, ids), 0) << each.id;
    // The last argument asks for the original to be deleted, so a forward that wrongly went
    // through would show in the files at both ends.
    EXPECT_NE(
        hlv_vm_msg_forward(each.box, each.context, each.folder, "101", nullptr, "INBOX", 1, ids, 1),
        0);
    EXPECT_NE(
        hlv_vm_msg_forward("100", nullptr, "INBOX", each.box, each.context, each.folder, 1, ids, 1),
        0);
    EXPECT_NE(hlv_vm_msg_play(nullptr, each.box, each.context, each.folder, each.id, player), 0);
  }
  EXPECT_EQ(plays, 0);
  EXPECT_EQ(files(), before);
}

// Several threads at once: a message moved back and forth is seen exactly once by every snapshot,
// and copies made side by side each get an id of their own.
TEST_F(voicemail, concurrent_calls_never_lose_or_double_a_message) {
  ASSERT_TRUE(host_.booted());
  add({"default", "100", "INBOX", "moving", 100});
  add({"default", "100", "Work", "source", 100});
  const char* const moving[] = {"moving"};
  const char* const source[] = {"source"};
  std::atomic<bool> done{false};
  std::thread mover([&] {
    for (int round = 0; round < 200; ++round) {
      // Each round ends with the message back in INBOX, where the next one expects it. A move that
      // failed once would make the later ones fail too.
      EXPECT_EQ(hlv_vm_msg_move("100", nullptr, 1, "INBOX", moving, "Cust3"), 0);
      EXPECT_EQ(hlv_vm_msg_move("100", nullptr, 1, "Cust3", moving, "INBOX"), 0);
    }
    done = true;
  });
  std::vector<std::thread> forwarders;
  forwarders.reserve(4);
  for (int each = 0; each < 4; ++each) {
    forwarders.emplace_back([&] {
      for (int round = 0; round < 10; ++round) {
        // The original is kept, so the four threads can go on copying the same message while
        // another mailbox takes the copies.
        EXPECT_EQ(hlv_vm_msg_forward("100", nullptr, "Work", "101", nullptr, "INBOX", 1, source, 0),
                  0);
      }
    });
  }
  while (!done) {
    const snapshot_owner all{
        hlv_vm_mailbox_snapshot_create("100", nullptr, nullptr, 0, HLV_VM_SORT_BY_ID, 0)};
    ASSERT_NE(all.get(), nullptr);
    // Index 0 is INBOX and 7 is Cust3. A snapshot that read the two folders at different moments
    // could miss the message in both and count 0, or meet it twice and count 2.
    EXPECT_EQ(all->folders[0].count + all->folders[7].count, 1u);
  }
  mover.join();
  // The copies are counted only after every forwarder has ended.
  for (auto& each : forwarders) each.join();
  const snapshot_owner copies{
      hlv_vm_mailbox_snapshot_create("101", nullptr, "INBOX", 0, HLV_VM_SORT_BY_ID, 0)};
  std::set<std::string> ids;
  for (size_t each = 0; each < copies->folders[0].count; ++each) {
    ids.insert(copies->folders[0].messages[each].msg_id);
  }
  // Four threads with ten copies each make 40. An id given out twice would be one entry in the set
  // and bring the number below that.
  EXPECT_EQ(ids.size(), 40u);
}

TEST_F(voicemail, a_malformed_voicemail_conf_keeps_the_mailboxes) {
  ASSERT_TRUE(host_.booted());
  // The section's bracket is not closed, so the file can't be parsed. Mailbox 200 must still be
  // found after the reload, although the new text does not name it.
  host_.folder().write("voicemail.conf", "[default\n100 => 1\n");
  halvoran::reload_services();
  const snapshot_owner kept{
      hlv_vm_mailbox_snapshot_create("200", "sales", nullptr, 0, HLV_VM_SORT_BY_ID, 0)};
  EXPECT_NE(kept.get(), nullptr);
  // A well-formed file without sales does take the mailbox away. This also shows that a reload has
  // an effect, so the mailbox found before was kept because of the malformed file.
  host_.folder().write("voicemail.conf", "[default]\n100 => 1\n");
  halvoran::reload_services();
  EXPECT_EQ(hlv_vm_mailbox_snapshot_create("200", "sales", nullptr, 0, HLV_VM_SORT_BY_ID, 0),
            nullptr);
}

}  // namespace
