// The example office in the real host: it loads without a complaint, the console shows it, and
// adding, changing and removing sections in each of its four files takes effect at the reload
// that reads the file, dialplan hints included.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "tests/rig/certificates.h"
#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the first `from` of `text`; the test fails when there is none.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// What the module or the host says when a file has something that it does not take.
const char* const complaints[] = {
    "[WARNING]",   "[ERROR]", "Unknown",     "No type set", "Invalid option", "Failed",
    "invalid",     "must be", "not a valid", "Could not",   "Unable",         "No application type",
    "did not set",
};

class configuration : public testing::Test {
 protected:
  configuration() {
    const std::filesystem::path office =
        std::filesystem::path(std::getenv("TEST_SOURCE_DIR")) / "examples" / "office";
    for (const auto& entry : std::filesystem::directory_iterator(office)) {
      if (entry.path().extension() == ".conf") {
        files_[entry.path().filename().string()] = read_file(entry.path());
      }
    }
    // The office's own ports may be taken here; everything else is as examples/run starts it.
    files_["halvoran.conf"] = "[listen]\npjsip = 127.0.0.1:" + std::to_string(rig::free_port()) +
                              "\nsip = 127.0.0.1:" + std::to_string(rig::free_port()) + "\n";
    // What examples/run makes for each machine: the demo authority and the mailboxes' PINs.
    const rig::authority demo("Example Office Authority");
    folder_.write("var/demo/authority.pem", demo.pem());
    folder_.write("var/demo/server.pem", demo.issue("Example Office Phone Server").pem());
    files_["voicemail.conf"] +=
        "100 => 4711,Alice Archer\n101 => 5822,Bob Baker\n102 => 6933,Carol Cook\n"
        "109 => 7044,Dora Demo\n";
    for (const auto& [name, text] : files_) folder_.write(name, text);
  }

  void SetUp() override {
    host_ = std::make_unique<rig::child>(
        std::vector<std::string>{HALVORAN_BINARY, "-C", folder_.path()});
    ASSERT_TRUE(host_->wait_for_line("Halvoran ready")) << host_->err();
  }

  void TearDown() override { EXPECT_EQ(host_->stop(SIGTERM), 0) << host_->err(); }

  std::string console(const std::string& command) const {
    const rig::finished done = rig::run({HALVORAN_BINARY, "-C", folder_.path(), "-x", command});
    EXPECT_EQ(done.status, 0) << command << "\n" << done.out << done.err;
    return done.out;
  }

  // Changes one file of the office and has the host read it again.
  void edit(const std::string& name, const std::string& text, const std::string& reload) {
    files_[name] = text;
    folder_.write(name, text);
    console(reload);
  }

  // Waits until what `command` prints contains `part`, or no longer does.
  ::testing::AssertionResult shows(const std::string& command, const std::string& part,
                                   bool present = true) const {
    std::string last;
    const bool held = rig::wait_until([&] {
      last = console(command);
      return (last.find(part) != std::string::npos) == present;
    });
    if (held) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "'" << command << "' " << (present ? "lacks" : "still has") << " '" << part << "':\n"
           << last;
  }

  // The announcement on the network says so where the machine has no bus for it: that is no
  // complaint about the files.
  void expect_no_complaint() const {
    std::string log = host_->err();
    for (const std::string machine = "Could not create Avahi client.\n";;) {
      const size_t at = log.find(machine);
      if (at == std::string::npos) break;
      log.erase(at, machine.size());
    }
    for (const char* complaint : complaints) {
      EXPECT_EQ(log.find(complaint), std::string::npos) << complaint << " in:\n" << log;
    }
  }

  rig::scratch_folder folder_;
  std::map<std::string, std::string> files_;
  std::unique_ptr<rig::child> host_;
};

TEST_F(configuration, the_office_loads_without_a_complaint_and_shows_as_written) {
  EXPECT_EQ(console("zorbel_phones show phones"),
            "---- Zorbel Phones ----\nalice\nbob\ncarol\ndora\n----  4 Phones Found    ----\n");
  EXPECT_EQ(console("zorbel_phones show lines"),
            "--- Lines Mapped to Phones ---\n    100  Internal\n    alice_trunk  External\n"
            "    101  Internal\n    102  Internal\n    109  Internal\n"
            "--- Lines Un-Mapped to Phones ---\n---- 5 SIP Lines Found ----\n");
  EXPECT_EQ(console("zorbel_phones show applications"),
            "--- Applications ---\n    Queue : sales\n    Status : office_status\n"
            "    Parking : lots\n    Voicemail : visual_voicemail\n    Custom : lunch_menu\n"
            "---- 5 Applications found ----\n");
  EXPECT_EQ(console("zorbel_phones show networks"),
            "--- Networks ---\n    office_lan\n---- 1 Networks found ----\n");
  EXPECT_EQ(console("zorbel_phones show alerts"),
            "--- Alerts ---\n    door_alert\n---- 1 Alerts found ----\n");
  EXPECT_EQ(console("zorbel_phones show multicastpages"),
            "--- Multicastpages ---\n    all_call\n---- 1 Multicastpages found ----\n");
  EXPECT_EQ(console("zorbel_phones show firmwares"),
            "--- Configured Firmware Options ---\ndesk_firmware\n\n");
  EXPECT_EQ(console("zorbel_phones show translation folders"),
            "--- folders ---\n    INBOX ==> New\n    Old ==> Saved\n\n");

  // Each source of a line has its say: sip.conf, the line's own section, users.conf's mailbox.
  const std::string line_100 = console("zorbel_phones show line 100");
  for (const char* part :
       {"Type: Internal Line\n", "Context: office\n", "Subscribe Context: office\n",
        "Line Label: Alice\n", "Mailbox: 100@default\n"}) {
    EXPECT_NE(line_100.find(part), std::string::npos) << part << line_100;
  }
  EXPECT_NE(console("zorbel_phones show line 102").find("Mailbox: 102@default\n"),
            std::string::npos);
  const std::string trunk = console("zorbel_phones show line alice_trunk");
  for (const char* part : {"Type: External Line\n", "Server Address: sip.provider.invalid\n",
                           "Server Port: 5070\n", "SIP Secret: <not set>\n", "Register: YES\n"}) {
    EXPECT_NE(trunk.find(part), std::string::npos) << part << trunk;
  }

  // Every phone took the PIN of its mailbox, which the console never shows.
  for (const char* phone : {"alice", "bob", "carol", "dora"}) {
    const std::string shown = console(std::string("zorbel_phones show phone ") + phone);
    EXPECT_NE(shown.find("Pin:  <Set>\n"), std::string::npos) << shown;
    for (const char* pin : {"4711", "5822", "6933", "7044"}) {
      EXPECT_EQ(shown.find(pin), std::string::npos) << pin;
    }
  }
  EXPECT_EQ(console("zorbel_phones show status alice"),
            "    1: away  \n    2: away - Lunch\n    3: away - Meeting\n");

  const std::string hints = console("dialplan show office");
  for (const char* hint :
       {"SIP/100,CustomPresence:100", "SIP/101,CustomPresence:101", "SIP/102,CustomPresence:102"}) {
    EXPECT_NE(hints.find(hint), std::string::npos) << hint << hints;
  }
  expect_no_complaint();
}

TEST_F(configuration, sections_added_changed_and_removed_in_each_file_take_effect) {
  // res_zorbel_phone.conf: a phone and a network come, a line's label changes, an application goes.
  std::string phones = files_["res_zorbel_phone.conf"];
  phones = replaced(phones, "line_label = Alice\n", "line_label = Alice Desk\n");
  phones = replaced(phones, "application = lunch_menu\n", "");
  phones = replaced(phones,
                    "[lunch_menu]\ntype = application\napplication = custom\nname = Lunch Menu\n"
                    "filename = lunch_menu.zip\nmd5 = 0123456789abcdef0123456789abcdef\n"
                    "autostart = no\nidlescreen_softkey = yes\ncanteen = north\n",
                    "");
  phones +=
      "[dave]\ntype = phone\npin = voicemail\nline = 103\nline = 104\n"
      "[104]\ntype = line\n"
      "[branch]\ntype = network\ncidr = 10.1.0.0/16\n";
  edit("res_zorbel_phone.conf", phones, "module reload res_zorbel_phone");
  EXPECT_TRUE(shows("zorbel_phones show phones", "dave\n"));
  EXPECT_TRUE(shows("zorbel_phones show networks", "    branch\n"));
  EXPECT_TRUE(shows("zorbel_phones show line 100", "Line Label: Alice Desk\n"));
  EXPECT_TRUE(shows("zorbel_phones show applications", "lunch_menu", false));

  // sip.conf: a peer comes with its hint, another moves its hint with its context, one goes and
  // takes its mailbox, and so its phone's PIN, with it.
  std::string sip = files_["sip.conf"];
  sip = replaced(sip, "[101]\ntype = friend\nhost = dynamic\ncontext = office\n",
                 "[101]\ntype = friend\nhost = dynamic\ncontext = sales\n");
  sip = replaced(sip,
                 "[100]\ntype = friend\nhost = dynamic\ncontext = office\n"
                 "callerid = \"Alice Archer\" <100>\nmailbox = 100@default\n",
                 "");
  sip += "[103]\ncontext = office\nmailbox = 103@default\n";
  edit("sip.conf", sip, "config reload");
  EXPECT_TRUE(shows("dialplan show sales", "SIP/101,CustomPresence:101"));
  EXPECT_TRUE(shows("dialplan show office", "SIP/103,CustomPresence:103"));
  EXPECT_TRUE(shows("dialplan show office", "auto_hint_101", false));
  EXPECT_TRUE(shows("zorbel_phones show line 101", "Context: sales\n"));
  EXPECT_TRUE(shows("zorbel_phones show line 100", "Mailbox: \n"));
  EXPECT_TRUE(shows("zorbel_phones show phone alice", "Pin:  <Not Set>\n"));

  // users.conf: a user gives its line a mailbox; another stops giving one, and so its PIN.
  std::string users = files_["users.conf"];
  users = replaced(users, "mailbox = 102\n", "hasvoicemail = no\n");
  users += "[104]\ncontext = office\n";
  edit("users.conf", users, "config reload");
  EXPECT_TRUE(shows("zorbel_phones show line 104", "Mailbox: 104@default\n"));
  EXPECT_TRUE(shows("zorbel_phones show line 102", "Mailbox: \n"));
  EXPECT_TRUE(shows("zorbel_phones show phone carol", "Pin:  <Not Set>\n"));

  // voicemail.conf: a mailbox comes, one goes, and the users' mailboxes move to another context.
  std::string voicemail = files_["voicemail.conf"];
  voicemail = replaced(voicemail, "101 => 5822,Bob Baker\n", "103 => 2468,Dave Dunn\n");
  voicemail = replaced(voicemail, "userscontext = default\n", "userscontext = office\n");
  edit("voicemail.conf", voicemail, "config reload");
  EXPECT_TRUE(shows("zorbel_phones show phone dave", "Pin:  <Set>\n"));
  EXPECT_TRUE(shows("zorbel_phones show phone bob", "Pin:  <Not Set>\n"));
  EXPECT_TRUE(shows("zorbel_phones show line 104", "Mailbox: 104@office\n"));

  // users.conf again: the user goes, and with it the mailbox of a line that its own section keeps.
  edit("users.conf", replaced(files_["users.conf"], "[104]\ncontext = office\n", ""),
       "config reload");
  EXPECT_TRUE(shows("zorbel_phones show line 104", "Mailbox: \n"));
  EXPECT_TRUE(shows("zorbel_phones show line 104", "Type: Internal Line\n"));
}

}  // namespace
