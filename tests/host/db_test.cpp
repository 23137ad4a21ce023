// The key-value database: entries, their order, and changes that outlive a killed process.
#include "halvoran/db.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/db.h"
#include "tests/rig/rig.h"

namespace {

using entries = std::vector<std::pair<std::string, std::string>>;

// Keys and values are copied into strings before the list is freed, so the result stays valid
// without the tree. A family with no entries yields a null tree: the loop is skipped and the
// result is empty.
entries tree_of(const char* family) {
  entries result;
  hlv_db_entry* const tree = hlv_db_gettree(family);
  for (const hlv_db_entry* entry = tree; entry; entry = entry->next) {
    result.emplace_back(entry->key, entry->data);
  }
  hlv_db_freetree(tree);
  return result;
}

TEST(Db, PutsReplacesAndDeletesEntriesOfOneFamilyInKeyOrder) {
  const rig::host host;
  ASSERT_TRUE(host.booted());
  EXPECT_EQ(hlv_db_gettree("phone"), nullptr);
  // The keys go in unsorted so that the order checked below must come from the database. It is
  // byte order: "B" (0x42) sorts before "a" (0x61), and "a" before the longer "aa".
  for (const auto& [key, value] : entries{{"b", "2"}, {"a", "1"}, {"B", "x"}, {"aa", "3"}}) {
    EXPECT_EQ(hlv_db_put("phone", key.c_str(), value.c_str()), 0);
  }
  // Families that share a prefix, and keys that look like patterns, stay apart.
  EXPECT_EQ(hlv_db_put("phones", "a", "other"), 0);
  // In an SQL LIKE pattern, % matches any run of characters, so a lookup that treated the family
  // as a pattern would mix this entry with those of "phone".
  EXPECT_EQ(hlv_db_put("ph%", "a", "other"), 0);
  EXPECT_EQ(hlv_db_put("phone", "b", "two"), 0);
  EXPECT_EQ(
      tree_of("phone"),
      (entries{{"/phone/B", "x"}, {"/phone/a", "1"}, {"/phone/aa", "3"}, {"/phone/b", "two"}}));

  EXPECT_EQ(hlv_db_del("phone", "aa"), 0);
  // A delete reports whether it removed something: the second one for the same key gets -1, just
  // like a key or family that was never there.
  EXPECT_EQ(hlv_db_del("phone", "aa"), -1);
  EXPECT_EQ(hlv_db_del("phone", "missing"), -1);
  EXPECT_EQ(hlv_db_del("nobody", "a"), -1);
  EXPECT_EQ(tree_of("phone"), (entries{{"/phone/B", "x"}, {"/phone/a", "1"}, {"/phone/b", "two"}}));
  EXPECT_EQ(tree_of("phones"), (entries{{"/phones/a", "other"}}));
}

TEST(Db, KeepsTextsWhole) {
  const rig::host host;
  // Quotes, a semicolon, a comment mark, a line break and a two-byte UTF-8 character would each
  // expose text pasted into a statement or cut short.
  const std::string awkward = "it's \"quoted\"; DROP TABLE entries; --\n\xc3\xa9";
  EXPECT_EQ(hlv_db_put("f'x", awkward.c_str(), awkward.c_str()), 0);
  EXPECT_EQ(hlv_db_put("f'x", "empty", ""), 0);
  EXPECT_EQ(tree_of("f'x"), (entries{{"/f'x/empty", ""}, {"/f'x/" + awkward, awkward}}));
}

TEST(Db, ServesManyThreadsAtOnce) {
  const rig::host host;
  std::vector<std::thread> writers;
  writers.reserve(8);
  for (int writer = 0; writer < 8; ++writer) {
    writers.emplace_back([writer] {
      for (int index = 0; index < 25; ++index) {
        // The writer's number as prefix makes the 8 * 25 = 200 keys distinct, so a lost put shows
        // up in the final count.
        const std::string key = std::to_string(writer) + "-" + std::to_string(100 + index);
        EXPECT_EQ(hlv_db_put("load", key.c_str(), key.c_str()), 0);
        // Reads run between the other threads' writes at index 0, 5, 10, 15 and 20. This thread
        // has already put a key, so the tree cannot be empty.
        if (index % 5 == 0) {
          EXPECT_FALSE(tree_of("load").empty());
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
  const entries all = tree_of("load");
  ASSERT_EQ(all.size(), 8u * 25);
  for (const auto& [key, value] : all) EXPECT_EQ(key, "/load/" + value);
}

// The child is killed the moment its last put has returned, with no chance to close anything. An
// entry put for later is committed by the next put that waits for the disk, in the order of calls.
TEST(Db, APutThatReturnedSurvivesKill9) {
  const rig::scratch_folder folder;
  halvoran::host_settings settings;
  settings.config_directory = folder.path();
  settings.var_directory = folder.path() + "/var";
  ASSERT_EQ(mkdir(settings.var_directory.c_str(), 0700), 0);

  // The fork comes before any boot, so the child starts its own host. The child leaves only
  // through _exit or the signal, which keeps it from running the parent's exit handlers, and the
  // differing exit codes tell which step failed.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!halvoran::boot(settings)) _exit(2);
    // The loop overwrites this key when index is 1. If the deferred put were committed out of
    // order, "later" would replace "second" in the final comparison.
    if (halvoran::db_put_soon("kept", "key101", "later") != 0) _exit(6);
    if (halvoran::db_put_soon("soon", "early", "1") != 0) _exit(6);
    for (int index = 0; index < 20; ++index) {
      const std::string key = "key" + std::to_string(100 + index);
      if (hlv_db_put("kept", key.c_str(), "first") != 0) _exit(3);
      if (hlv_db_put("kept", key.c_str(), "second") != 0) _exit(3);
    }
    if (hlv_db_del("kept", "key100") != 0) _exit(4);
    kill(getpid(), SIGKILL);
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  ASSERT_TRUE(halvoran::boot(settings));
  // Both trees are read before the shutdown and compared after it, so a mismatch cannot skip the
  // shutdown.
  const entries kept = tree_of("kept");
  const entries soon = tree_of("soon");
  halvoran::shutdown();
  EXPECT_EQ(soon, (entries{{"/soon/early", "1"}}));
  entries expected;
  for (int index = 1; index < 20; ++index) {
    expected.emplace_back("/kept/key" + std::to_string(100 + index), "second");
  }
  EXPECT_EQ(kept, expected);
}

}  // namespace
