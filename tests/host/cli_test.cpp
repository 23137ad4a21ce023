// The command registry: the longest match of a line, usage, completion, and unregistering while a
// command runs.
#include "halvoran/cli.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "host/cli/registry.h"
#include "tests/rig/rig.h"

namespace {

using halvoran::cli::execute;
using halvoran::cli::outcome;

// The handler's thread and the test's threads meet through these two flags: the handler raises
// blocked_entered once it is inside the call, then stays there until a test raises
// release_blocked.
std::atomic<bool> release_blocked{false};
std::atomic<bool> blocked_entered{false};

// `data` is the command's words; it prints them and every argument.
hlv_cli_result words_handler(hlv_cli_command* command, hlv_cli_call call, hlv_cli_args* args) {
  const char* const words = static_cast<const char*>(command->data);
  // The registration call fills in the command from its own data, which lets one handler serve all
  // three entries of the fixture.
  if (call == HLV_CLI_INIT) {
    command->command = words;
    command->usage = "Usage: words\n";
    return HLV_CLI_SUCCESS;
  }
  if (call == HLV_CLI_COMPLETE) {
    const char* const offered[] = {"alpha", "alpine", "beta"};
    int state = args->state;
    for (const char* each : offered) {
      // The countdown runs only for words that match, since && skips it otherwise. For the word
      // "al" and state 1, "alpha" takes state to 0 and "alpine" is then offered; state 2 offers
      // nothing.
      if (std::strncmp(each, args->word, std::strlen(args->word)) == 0 && state-- == 0) {
        args->completion = strdup(each);
        break;
      }
    }
    return HLV_CLI_SUCCESS;
  }
  if (std::strcmp(words, "zz blocked") == 0) {
    blocked_entered = true;
    rig::wait_until([] { return release_blocked.load(); });
  }
  hlv_cli(args->output, "[%s]", words);
  for (int index = 0; index < args->argc; ++index) hlv_cli(args->output, " %s", args->argv[index]);
  // argc includes the command's own words: "zz show a b c" has five and asks for usage, which
  // follows what was already printed, while the quoted "two words" counts once and makes four.
  return args->argc > 4 ? HLV_CLI_SHOWUSAGE : HLV_CLI_SUCCESS;
}

class cli_test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(hlv_cli_register_multiple(commands_, std::size(commands_), nullptr), 0);
  }
  void TearDown() override { hlv_cli_unregister_multiple(commands_, std::size(commands_)); }

  static char show_[], show_peers_[], blocked_[];
  // Each test gets its own array, as gtest builds a new fixture object per test. The unregistering
  // test relies on "zz blocked" being at index 2.
  hlv_cli_command commands_[3] = {
      {words_handler, "Show", show_, nullptr, nullptr},
      {words_handler, "Show peers", show_peers_, nullptr, nullptr},
      {words_handler, "Blocks", blocked_, nullptr, nullptr},
  };
};

char cli_test::show_[] = "zz show";
char cli_test::show_peers_[] = "zz show peers";
char cli_test::blocked_[] = "zz blocked";

TEST_F(cli_test, TheLongestMatchOfTheLineRunsIgnoringCase) {
  const struct {
    const char* line;
    outcome status;
    const char* output;
  } cases[] = {
      {"ZZ Show PEERS", outcome::success, "[zz show peers] ZZ Show PEERS"},
      {"zz show peers \"two words\"", outcome::success, "[zz show peers] zz show peers two words"},
      {"zz show other", outcome::success, "[zz show] zz show other"},
      {"zz show peer", outcome::success, "[zz show] zz show peer"},
      {"zz show a b c", outcome::usage, "[zz show] zz show a b cUsage: words\n"},
  };
  // The bracketed prefix shows which entry ran. "zz show peer" falls back to "zz show" because
  // "peer" is not the whole word "peers".
  for (const auto& each : cases) {
    const auto result = execute(each.line);
    EXPECT_EQ(result.status, each.status) << each.line;
    EXPECT_EQ(result.output, each.output) << each.line;
  }
  EXPECT_EQ(execute("zz").status, outcome::unknown);
  EXPECT_EQ(execute("zzz show").status, outcome::unknown);
  // A second registration of the same words is refused.
  hlv_cli_command again{words_handler, "Again", show_, nullptr, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(hlv_cli_register_multiple(&again, 1, nullptr), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(execute("zz show").output, "[zz show] zz show");
}

TEST_F(cli_test, CompletesCommandWordsThenWhatTheCommandOffers) {
  using list = std::vector<std::string>;
  EXPECT_EQ(halvoran::cli::complete("Z"), list{"zz"});
  // The trailing space asks for the next word; "show" comes once although two commands have it
  // there.
  EXPECT_EQ(halvoran::cli::complete("zz "), (list{"blocked", "show"}));
  EXPECT_EQ(halvoran::cli::complete("zz sh"), list{"show"});
  // Only the longer command's word appears here, not the handler's alpha, alpine and beta.
  EXPECT_EQ(halvoran::cli::complete("zz show "), list{"peers"});
  EXPECT_EQ(halvoran::cli::complete("zz show peers al"), (list{"alpha", "alpine"}));
  EXPECT_EQ(halvoran::cli::complete("zz show peers "), (list{"alpha", "alpine", "beta"}));
  EXPECT_EQ(halvoran::cli::complete("zz show peers x"), list{});
}

TEST_F(cli_test, UnregisteringWaitsForTheCallsUnderWay) {
  release_blocked = false;
  blocked_entered = false;
  std::thread runner([] { execute("zz blocked"); });
  // Without this wait the remover could win the race, and "zz blocked" would never run.
  ASSERT_TRUE(rig::wait_until([] { return blocked_entered.load(); }));

  std::atomic<bool> unregistered{false};
  std::thread remover([&] {
    hlv_cli_unregister_multiple(&commands_[2], 1);
    unregistered = true;
  });
  // Once it is being unregistered, no new call starts, and the one under way holds the remover.
  ASSERT_TRUE(rig::wait_until(
      [] { return halvoran::cli::complete("zz ") == std::vector<std::string>{"show"}; }));
  EXPECT_EQ(execute("zz blocked").status, outcome::unknown);
  EXPECT_FALSE(unregistered);
  // The release must precede the joins: the remover waits for the handler, and the handler for
  // this flag.
  release_blocked = true;
  remover.join();
  runner.join();
  EXPECT_TRUE(unregistered);
}

}  // namespace
