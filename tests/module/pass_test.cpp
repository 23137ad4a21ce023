// The configuration pass over res_zorbel_phone.conf and the host's files: which sources keep a
// line and in what order they apply, hints, voicemail PINs, the hooks, reloads that fail, and
// credential checks that run beside passes.
#include "users/phone_users/pass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "halvoran/db.h"
#include "halvoran/pbx.h"
#include "host/cli/registry.h"
#include "host/config/loader.h"
#include "host/logger.h"
#include "host/pbx/dialplan.h"
#include "module/res_zorbel_phone.h"
#include "tests/rig/rig.h"
#include "users/phone_users/credentials.h"
#include "users/phone_users/line.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr char settings_file[] = "res_zorbel_phone.conf";

constexpr char office[] =
    "[general]\n"
    "[alice]\ntype = phone\nline = 1001\npin = voicemail\n"
    "[bob]\ntype = phone\nline = 1002\npin = voicemail\n"
    "[1002]\ntype = line\nmailbox = 1001\nsecret = from_line_section\n"
    "[nowhere_phone]\ntype = phone\nline = nowhere\n";

constexpr char sip[] =
    "[general]\ncontext = office\n"
    "[1001]\nsecret = right\ncontext = office\nmailbox = 1001\n"
    "[1002]\nsecret = from_sip\ncallerid = Bob\n";

// Returns a copy made under the line's lock, so the value stays valid after the reference is
// dropped. A missing line gives an empty value, the same as a line whose field is empty.
template <class Field>
Field field_of(const char* line_name, Field phone_line::*field) {
  const ref<phone_line> line = ref<phone_line>::adopt(phone_line_find(line_name));
  if (!line) return Field{};
  const object_lock lock(*line);
  return (*line).*field;
}

ref<phone_user> user_named(const char* name) {
  return ref<phone_user>::adopt(phone_user_find(name));
}

// Loading in SetUp already applies the files, so each test starts from a configured state and then
// changes a file or starts another pass.
class pass : public testing::Test {
 protected:
  pass(std::initializer_list<std::pair<std::string, std::string>> files =
           {{settings_file, office},
            {"sip.conf", sip},
            {"voicemail.conf", "[general]\n[default]\n1001 => -4321,Alice\n"}})
      : host_(files) {}
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(phone_users_load(settings_file), 0);
  }
  // Also runs after the hint test has unloaded by itself, so a second unload must do no harm.
  void TearDown() override { phone_users_unload(); }

  int rerun() { return phone_users_process_phone_config("test"); }

  rig::host host_;
};

TEST_F(pass, sources_keep_lines_and_the_later_ones_win) {
  EXPECT_EQ(field_of("1001", &phone_line::tech), "SIP");
  EXPECT_EQ(field_of("1001", &phone_line::secret), "right");
  // The file says just 1001; a mailbox without a context gets the default one.
  EXPECT_EQ(field_of("1001", &phone_line::mailbox), "1001@default");
  // The line's own section comes after sip.conf where both set an option.
  EXPECT_EQ(field_of("1002", &phone_line::secret), "from_line_section");
  EXPECT_EQ(field_of("1002", &phone_line::callerid), "Bob");
  // A phone's line that is defined nowhere lives one pass and goes at the next.
  const bool present = static_cast<bool>(ref<phone_line>::adopt(phone_line_find("nowhere")));
  ASSERT_EQ(rerun(), 0);
  EXPECT_NE(static_cast<bool>(ref<phone_line>::adopt(phone_line_find("nowhere"))), present);
}

TEST_F(pass, every_phone_of_a_mailbox_takes_the_voicemail_pin_and_the_log_hides_it) {
  // The message about a changed pin is looked for in the log, so debug output is on for the reload
  // and set back to 0 for later tests.
  halvoran::set_debug_level(3);
  host_.folder().write("voicemail.conf", "[default]\n1001 => -9876,Alice\n");
  testing::internal::CaptureStderr();
  // No pass is started by hand: loading the file under the voicemail module's name is what brings
  // the new pin to the phones.
  halvoran::load_config("voicemail.conf", "app_voicemail");
  const std::string log = testing::internal::GetCapturedStderr();
  halvoran::set_debug_level(0);
  for (const char* name : {"alice", "bob"}) {
    const ref<phone_user> user = user_named(name);
    ASSERT_TRUE(user) << name;
    const object_lock lock(*user);
    // The dash in front of the pin in voicemail.conf is not part of it.
    EXPECT_EQ(user->pin, "9876") << name;
  }
  EXPECT_NE(log.find("alice pin changed from <hidden> to <hidden> - reconfiguring"),
            std::string::npos)
      << log;
  // Neither the new nor the old pin may appear anywhere in the log, not just in the message above.
  EXPECT_EQ(log.find("9876"), std::string::npos);
  EXPECT_EQ(log.find("4321"), std::string::npos);
}

TEST_F(pass, hints_follow_the_line_context_and_go_at_unload) {
  EXPECT_EQ(halvoran::hint_of("office", "auto_hint_1001"), "SIP/1001,CustomPresence:1001");
  // The appended section has the name of an earlier one and adds to it. The line then has both
  // contexts, and the subscribe context decides where its hint goes.
  host_.folder().write("sip.conf", std::string(sip) + "[1001]\nsubscribecontext = lobby\n");
  // The hook has to accept the module name with its suffix here and without it in the concurrent
  // test below.
  halvoran::load_config("sip.conf", "chan_sip.so");
  EXPECT_FALSE(halvoran::hint_of("office", "auto_hint_1001"));
  EXPECT_EQ(halvoran::hint_of("lobby", "auto_hint_1001"), "SIP/1001,CustomPresence:1001");
  phone_users_unload();
  // The unload removes the contexts themselves, not just the hints in them.
  EXPECT_FALSE(hlv_context_find("lobby"));
  EXPECT_FALSE(hlv_context_find("office"));
}

// The line's own option wins over the general one, and with neither set there is no mailbox. A
// null leaves the option out of the file.
TEST_F(pass, users_conf_mailboxes_arrive_through_the_voicemail_hook) {
  const struct {
    const char* general;
    const char* own;
    bool gets_mailbox;
  } cases[] = {
      {"yes", nullptr, true}, {"yes", "no", false}, {"no", "yes", true}, {nullptr, nullptr, false}};
  for (const auto& each : cases) {
    std::string text = "[general]\n";
    if (each.general) text += std::string("hasvoicemail = ") + each.general + "\n";
    text += "[1002]\n";
    if (each.own) text += std::string("hasvoicemail = ") + each.own + "\n";
    host_.folder().write("users.conf", text);
    // The rows share one loaded host, so the second also shows that a mailbox given by the first
    // is taken back.
    halvoran::load_config("users.conf", "app_voicemail.so");
    // Else the line keeps its section's mailbox.
    EXPECT_EQ(field_of("1002", &phone_line::mailbox),
              each.gets_mailbox ? "1002@default" : "1001@default")
        << (each.general ? each.general : "-") << " " << (each.own ? each.own : "-");
  }
}

TEST_F(pass, a_reload_with_a_broken_file_fails_and_keeps_every_phone) {
  host_.folder().write(settings_file, "[alice\ntype = phone\n");
  // The first section header lacks its closing bracket. The reload must refuse the file before it
  // drops phones: bob is missing from this text and still has to be there.
  EXPECT_NE(phone_users_reload(settings_file), 0);
  EXPECT_TRUE(user_named("bob"));
  std::remove((host_.folder().path() + "/" + settings_file).c_str());
  // A file that is gone counts as a failure too, not as an empty configuration that would remove
  // everything.
  EXPECT_NE(phone_users_reload(settings_file), 0);
  EXPECT_EQ(field_of("1002", &phone_line::secret), "from_line_section");

  host_.folder().write(settings_file, "[general]\n[alice]\ntype = phone\nline = 1001\n");
  EXPECT_EQ(phone_users_reload(settings_file), 0);
  EXPECT_FALSE(user_named("bob"));
  // sip.conf still keeps the line, now without its own section.
  EXPECT_EQ(field_of("1002", &phone_line::secret), "from_sip");
}

TEST_F(pass, a_phone_that_leaves_the_file_loses_its_stored_record) {
  // The record is written by hand, as no phone has registered in this test.
  hlv_db_put("ZorbelPhoneUsers", "bob", "last_mac=aa;last_uri=sip:bob@127.0.0.1;last_session_id=");
  host_.folder().write(settings_file, "[general]\n[alice]\ntype = phone\nline = 1001\n");
  ASSERT_EQ(phone_users_reload(settings_file), 0);
  EXPECT_FALSE(user_named("bob"));
  hlv_db_entry* const left = hlv_db_gettree("ZorbelPhoneUsers");
  // The whole family must be empty, so alice may not have gained a record either.
  EXPECT_EQ(left, nullptr);
  // The check above doesn't end the test, so an unexpected tree is still freed.
  hlv_db_freetree(left);
}

TEST_F(pass, untyped_and_unknown_sections_are_named_and_the_rest_applies) {
  host_.folder().write(settings_file,
                       std::string(office) + "[loose]\nline = 1\n[odd]\ntype = toaster\n");
  testing::internal::CaptureStderr();
  // Both bad sections are skipped with a message; the reload as a whole still succeeds.
  ASSERT_EQ(phone_users_reload(settings_file), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  size_t reported = 0;
  for (size_t at = log.find("No type set for loose"); at != std::string::npos;
       at = log.find("No type set for loose", at + 1)) {
    ++reported;
  }
  // Once by each of the eight steps that walk the file.
  EXPECT_EQ(reported, 8u);
  EXPECT_NE(log.find("Unknown type \"toaster\" for entry \"odd\""), std::string::npos);
  EXPECT_TRUE(user_named("alice"));
}

// A pass rebuilds every line in place; a check beside it sees the secret of before or after.
TEST_F(pass, credential_checks_beside_passes_never_see_a_line_half_rebuilt) {
  std::atomic<bool> done = false;
  std::atomic<int> refused = 0, accepted_empty = 0, checks = 0;
  std::thread checker([&] {
    // At least 100 checks are made even if the passes finish before this thread gets going.
    while (!done || checks < 100) {
      // A successful check hands back a reference that the caller has to give up.
      if (phone_line* line = phone_line_find_authenticated("1001", "right")) {
        phone_line_destroy(line);
      } else {
        ++refused;
      }
      // A null secret must be refused at all times. A line seen after its reset and before its
      // secret is set again would accept it, or would refuse the right one above.
      if (phone_line* line = phone_line_find_authenticated("1001", nullptr)) {
        phone_line_destroy(line);
        ++accepted_empty;
      }
      ++checks;
    }
  });
  for (int round = 0; round < 40; ++round) rerun();
  done = true;
  checker.join();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(accepted_empty, 0);
}

// The console and the credential checks run beside passes that rebuild every kind of object. Each
// check sees the credentials of before or after a pass, and under the thread checker nothing races.
class beside_passes : public pass {
 protected:
  // Adds one section of each other kind, so that the show commands for a single object have
  // something to find.
  beside_passes()
      : pass(
            {{settings_file, std::string(office) +
                                 "[lan]\ntype = network\nalias = LAN\n"
                                 "[away]\ntype = application\napplication = status\nstatus = away\n"
                                 "substatus = Lunch\n"
                                 "[bell]\ntype = ringtone\nfilename = bell.wav\n"
                                 "[fw]\ntype = firmware\nmodel = t46\n"
                                 "[door]\ntype = alert\nalert_info = door\n"
                                 "[all]\ntype = multicastpage\naddress = 239.255.0.1\n"},
             {"sip.conf", sip},
             {"voicemail.conf", "[general]\n[default]\n1001 => -4321,Alice\n"}}) {}
};

TEST_F(beside_passes, the_console_and_credential_checks_see_whole_objects) {
  constexpr const char* commands[] = {"zorbel_phones show phones",
                                      "zorbel_phones show phone alice",
                                      "zorbel_phones show status alice",
                                      "zorbel_phones show lines",
                                      "zorbel_phones show line 1001",
                                      "zorbel_phones show networks",
                                      "zorbel_phones show network lan",
                                      "zorbel_phones show applications",
                                      "zorbel_phones show application away",
                                      "zorbel_phones show alerts",
                                      "zorbel_phones show alert door",
                                      "zorbel_phones show multicastpages",
                                      "zorbel_phones show multicastpage all",
                                      "zorbel_phones show firmwares",
                                      "zorbel_phones show firmware fw",
                                      "zorbel_phones show tokens"};
  constexpr const char* completions[] = {
      "zorbel_phones show phone ",         "zorbel_phones show line ",
      "zorbel_phones show alert ",         "zorbel_phones show network ",
      "zorbel_phones show multicastpage ", "zorbel_phones show firmware "};
  std::atomic<bool> done = false;
  std::atomic<int> rounds = 0;
  // A plain int is enough: the console thread alone changes it, and the main thread reads it after
  // the join.
  int wrong = 0;
  std::thread console([&] {
    while (!done || rounds < 20) {
      for (const char* command : commands) {
        if (halvoran::cli::execute(command).status != halvoran::cli::outcome::success) ++wrong;
      }
      // The results are not looked at; the calls are there to walk the containers while passes
      // change them.
      for (const char* line : completions) halvoran::cli::complete(line);
      if (phone_line* line = phone_line_find_authenticated("1001", "right")) {
        phone_line_destroy(line);
      } else {
        ++wrong;
      }
      for (const char* refused : {"", "wrong"}) {
        if (phone_line* line = phone_line_find_authenticated("1001", refused)) {
          phone_line_destroy(line);
          ++wrong;
        }
      }
      // The snapshot is held for the whole loop, as the pointers to users come from it. The
      // voicemail file never changes here, so both pins must be 4321 in each snapshot.
      const auto credentials = phone_credentials_now();
      for (const char* name : {"alice", "bob"}) {
        const phone_user_credentials* const user = credentials->user(name);
        if (!user || user->pin != "4321") ++wrong;
      }
      ++rounds;
    }
  });
  // Each round starts passes in three ways: directly, through the SIP hook and through the
  // voicemail hook.
  for (int round = 0; round < 20; ++round) {
    rerun();
    halvoran::load_config("sip.conf", "chan_sip");
    halvoran::load_config("voicemail.conf", "app_voicemail");
  }
  done = true;
  // The join comes before the result is read and before TearDown unloads what the thread uses.
  console.join();
  EXPECT_EQ(wrong, 0);
}

class restore : public pass {
 protected:
  restore()
      : pass({{settings_file, "[general]\n[p]\ntype = phone\nline = 1001\n[q]\ntype = phone\n"}}) {}
  // Replaces the base's SetUp instead of calling it, because the records must be in the database
  // before the load that restores from them.
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    // The semicolon separates the record's fields but also occurs inside the address, so the
    // transport has to be recognised as part of the URI.
    hlv_db_put("ZorbelPhoneUsers", "p",
               "last_mac=0011;last_uri=sip:p@10.0.0.1:5060;transport=tcp;last_session_id=gone");
    hlv_db_put("ZorbelPhoneUsers", "q",
               "last_mac=;last_uri=sip:q@10.0.0.2;maddr=x;last_session_id=");
    testing::internal::CaptureStderr();
    ASSERT_EQ(phone_users_load(settings_file), 0);
    log_ = testing::internal::GetCapturedStderr();
  }
  std::string log_;
};

TEST_F(restore, phones_get_their_last_address_back) {
  const ref<phone_user> p = user_named("p");
  const ref<phone_user> q = user_named("q");
  ASSERT_TRUE(p && q);
  EXPECT_EQ(p->last_uri, "sip:p@10.0.0.1:5060;transport=tcp");
  EXPECT_EQ(p->last_mac, "0011");
  // The session named in the record no longer exists, so the id is cleared while address and MAC
  // are kept.
  EXPECT_EQ(p->last_session_id, "");
  EXPECT_NE(log_.find("Unable to locate session 'gone' while restoring user 'p'"),
            std::string::npos);
  // Of the URI parameters the transport survives, as for p; maddr is cut off.
  EXPECT_EQ(q->last_uri, "sip:q@10.0.0.2");
  EXPECT_EQ(q->last_mac, "");
}

}  // namespace
}  // namespace zorbel
