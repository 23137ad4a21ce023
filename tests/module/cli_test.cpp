// The console's views of the configuration, on a small office loaded into the module: the
// listings, each kind of object shown alone, completion, word counts, and that no secret shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "halvoran/module.h"
#include "halvoran/pbx.h"
#include "host/cli/registry.h"
#include "module/lifecycle.h"
#include "support/object.h"
#include "tests/rig/rig.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

using halvoran::cli::execute;
using halvoran::cli::outcome;

// Builds the text of res_zorbel_phone.conf, one section per object. p1 sets many options while p2
// sets little more than a PIN and a line, so p2 shows the defaults. Applications of the same kind
// differ in what they leave out: st, st_no and st_unset cover send486 as yes, no and absent. p1
// also names the application ghost, which has no section, to show that a dangling name is left out
// of its view. Changing a name, or the order of sections or of a phone's lines, changes the
// expected listings below.
std::string office() {
  std::string text =
      "[general]\n"
      "[p1]\ntype = phone\nmac = 00:11:22:33:44:55\npin = 1234\ngroup_pin = 9876\n"
      "login_password = letmein\nline = l1\nexternal_line = x1\napplication = q1\n"
      "application = ghost\napplication = st\nmulticastpage = pg\nfirmware = fw\n"
      "contact = people.xml\nbrightness = 50\nbacklight_timeout = 0\nhandset_sidetone_db = 3\n"
      "speaker_volume = 7\nparking_transfer_type = blind\ntransport_tls_allowed = no\n"
      "[p2]\ntype = phone\npin = 2468\nline = l2\n"
      "[l1]\ntype = line\nline_label = Desk\n"
      "[l2]\ntype = line\n"
      "[x1]\ntype = external_line\nserver_address = sip.example.invalid\nsecret = s3cr3t-x1\n"
      "transport = tcp\nreregistration_timeout = 30\n"
      "[q1]\ntype = application\napplication = queue\nqueue = sales\nmembername = Alice\n"
      "login_exten = *45\n"
      "[q2]\ntype = application\napplication = queue\nqueue = support\nmember = no\n"
      "permission = details\nlocation = SIP/100\nlogin_exten = *45\nlogout_exten = *46\n"
      "[st]\ntype = application\napplication = status\nstatus = away\nsend486 = yes\n"
      "substatus = Lunch\n"
      "[st_no]\ntype = application\napplication = status\nstatus = dnd\nsend486 = no\n"
      "[st_unset]\ntype = application\napplication = status\nstatus = chat\n"
      "[lots]\ntype = application\napplication = parking\n"
      "[lots2]\ntype = application\napplication = parking\nparkinglot = a, b\n"
      "[vm]\ntype = application\napplication = voicemail\ntranslation = folders\n"
      "require_password = yes\n"
      "[vm_plain]\ntype = application\napplication = voicemail\n"
      "[cust]\ntype = application\napplication = custom\nname = Menu\nfilename = menu.zip\n"
      "md5 = abc\nautostart = yes\ncolor = blue\n"
      "[net]\ntype = network\n"
      "[al]\ntype = alert\nalert_info = door\nringtone = bell\n"
      "[pg]\ntype = multicastpage\naddress = 239.255.0.1\nport = 10000\n"
      "[fw]\ntype = firmware\nmodel = t46\nversion = 1.0\nfile = t46.rom\npublic_firmware = yes\n"
      "[folders]\ntype = translation\nINBOX = New\nOld = Saved\n"
      // Thirteen lines: the last has no slot, so no phone uses it.
      "[many]\ntype = phone\n";
  // These entries must follow the [many] header directly, because they belong to that section. The
  // line sections come in a loop of their own, since a [m1] header between two entries would end
  // [many] early.
  for (int n = 1; n <= 13; ++n) text += "line = m" + std::to_string(n) + "\n";
  // Gives m1 to m13 sections of their own, m13 included, so that it exists as a line although no
  // phone holds it.
  for (int n = 1; n <= 13; ++n) text += "[m" + std::to_string(n) + "]\ntype = line\n";
  return text;
}

// Shares one host and one loaded module among the tests of the suite, as loading happens in the
// suite's setup and not before each test. What a test changes therefore outlasts it: a change that
// could alter another test's expected text has to be undone, as the token test does.
class cli : public testing::Test {
 protected:
  // The host is built with the configuration first, because load_module() runs against it. A
  // failed boot returns here before the load is tried.
  static void SetUpTestSuite() {
    host_ = std::make_unique<rig::host>(std::initializer_list<std::pair<std::string, std::string>>{
        {"res_zorbel_phone.conf", office()}});
    ASSERT_TRUE(host_->booted());
    ASSERT_EQ(load_module(), HLV_MODULE_LOAD_SUCCESS);
  }
  // Goes backwards through the setup: the module is unloaded while its host still exists, and the
  // host is destroyed after that.
  static void TearDownTestSuite() {
    // An EXPECT and not an ASSERT, so that the host is released even when the unload reports a
    // failure.
    EXPECT_EQ(unload_module(), 0);
    host_.reset();
  }

  // Runs a command that must succeed and returns its text for comparison. The check does not stop
  // the test, and on failure it prints the command with its output. Commands that should end in a
  // usage error call execute() directly instead.
  static std::string run(const std::string& command) {
    const auto done = execute(command);
    EXPECT_EQ(done.status, outcome::success) << command << "\n" << done.output;
    return done.output;
  }

  // Static because the suite's setup and teardown are static and the tests share it. It is empty
  // before the setup and again after the teardown.
  static std::unique_ptr<rig::host> host_;
};

std::unique_ptr<rig::host> cli::host_;

// The lines view follows the phones and not the sections: x1 comes before l2, although [l2] is
// written first, because p1 holds both l1 and x1. Then come the twelve lines that fit on the phone
// many, and m13 lands under the second heading. The total counts both groups: l1, l2 and x1 plus
// thirteen make 16.
TEST_F(cli, listings_name_every_object_in_container_order_and_count_them) {
  const struct {
    const char* command;
    // The whole output is compared, so headings, blanks, empty lines and the closing count are
    // part of what is fixed here.
    const char* output;
  } cases[] = {
      {"zorbel_phones show phones",
       "---- Zorbel Phones ----\np1\np2\nmany\n----  3 Phones Found    ----\n"},
      {"zorbel_phones show lines",
       "--- Lines Mapped to Phones ---\n    l1  Internal\n    x1  External\n    l2  Internal\n"
       "    m1  Internal\n    m2  Internal\n    m3  Internal\n    m4  Internal\n    m5  Internal\n"
       "    m6  Internal\n    m7  Internal\n    m8  Internal\n    m9  Internal\n    m10  Internal\n"
       "    m11  Internal\n    m12  Internal\n--- Lines Un-Mapped to Phones ---\n"
       "    m13  Internal\n---- 16 SIP Lines Found ----\n"},
      {"zorbel_phones show alerts", "--- Alerts ---\n    al\n---- 1 Alerts found ----\n"},
      {"zorbel_phones show networks", "--- Networks ---\n    net\n---- 1 Networks found ----\n"},
      {"zorbel_phones show applications",
       "--- Applications ---\n    Queue : q1\n    Queue : q2\n    Status : st\n"
       "    Status : st_no\n    Status : st_unset\n    Parking : lots\n    Parking : lots2\n"
       "    Voicemail : vm\n    Voicemail : vm_plain\n    Custom : cust\n"
       "---- 10 Applications found ----\n"},
      {"zorbel_phones show multicastpages",
       "--- Multicastpages ---\n    pg\n---- 1 Multicastpages found ----\n"},
      {"zorbel_phones show firmwares", "--- Configured Firmware Options ---\nfw\n\n"},
      // Extra words are ignored where the count is not checked.
      {"zorbel_phones show phones and more",
       "---- Zorbel Phones ----\np1\np2\nmany\n----  3 Phones Found    ----\n"},
  };
  // Each case is checked even after one has failed, and run() also demands the success status.
  for (const auto& each : cases) EXPECT_EQ(run(each.command), each.output) << each.command;
}

// Covers the variants within a kind. A parkinglot of "a, b" is split at the comma and trimmed into
// two entries, while lots has none and gets a sentence instead. The voicemail application vm names
// the translation folders and lists its pairs, where vm_plain shows None. The key color, which is
// not one of the custom application's own settings, appears under its specific settings. The
// firmware model t46 is shown in upper case.
TEST_F(cli, one_object_at_a_time_each_kind_in_its_own_block) {
  const struct {
    const char* command;
    const char* output;
  } cases[] = {
      {"zorbel_phones show alert al",
       "Name: al\nAlert Info: door\nRing Type: <Not Set>\nRing Tone: bell\n\n\n"},
      {"zorbel_phones show multicastpage pg",
       "Name: pg\nAlias: <Not Set>\nAddress: 239.255.0.1\nPort: 10000\nPriority: <Not Set>\n"
       "Interrupt: 0\n\n\n"},
      {"zorbel_phones show network net",
       "Name: net\nAlias: <Not Set>\nCIDR: <Not Set>\nRegistration Address: <Not Set>\n"
       "Registration Port: <Not Set>\nTransport: \nFile URL Prefix: <Not Set>\n"
       "Public Firmware URL Prefix: <Use Default>\nNTP Server: <Not Set>\n"
       "syslog Server: <Not Set>\nsyslog Port: <Not Set>\nNetwork VLAN Discovery Mode: <Not Set>\n"
       "Network VLAN ID: 0\nPC VLAN ID: 0\nSIP Quality of Service Level: 3\n"
       "RTP Quality of Service Level: 6\nPC Quality of Service Level: -1\nSIP DSCP: -1\n"
       "RTP DSCP: -1\nUDP Keep Alive Interval: -1\n\n\n"},
      {"zorbel_phones show line l1",
       "Name: l1\nType: Internal Line\nDialable Extension: l1\nContext: default\n"
       "Subscribe Context: default\nTransport: \nDigitmap: \nLine Label: Desk\nMailbox: \n"
       "PLAR Number: \nFirst Name: \nLast Name: \nLocation: \nTitle: \n\n\n"},
      {"zorbel_phones show line x1",
       "Name: x1\nType: External Line\nDialable Extension: x1\nContext: default\n"
       "Subscribe Context: \nTransport: tcp\nDigitmap: \nLine Label: \nMailbox: \nPLAR Number: \n"
       "Re-registration: 30\nSIP Secret: <set>\nServer Address: sip.example.invalid\n"
       "Server Port: 5060\nTransport: tcp\nMedia Encryption: \nSecondary Server Address: \n"
       "Secondary Server Port: \nSecondary Server Transport: \nSecondary Media Encryption: \n"
       "AuthName: \nUserID: \nRegister: YES\nFirst Name: \nLast Name: \nLocation: \nTitle: \n\n\n"},
      {"zorbel_phones show application q1",
       "q1\nQueue Application\n-----------------\nQueue: sales\nMember Name: Alice\n"
       "Location: <Not Set>\nMember: yes\nPermission: Status\nLogin Extension: *45\n"
       "Logout Extension: <Not Set>\n\n"},
      {"zorbel_phones show application q2",
       "q2\nQueue Application\n-----------------\nQueue: support\nMember Name: \n"
       "Location: SIP/100\nMember: no\nPermission: Details\nLogin Extension: *45\n"
       "Logout Extension: *46\n\n"},
      {"zorbel_phones show application st",
       "st\nStatus Application\n-------------------\nStatus: away\nSend486: Yes\nSubstatuses:\n"
       "    Lunch\n\n"},
      {"zorbel_phones show application st_no",
       "st_no\nStatus Application\n-------------------\nStatus: dnd\nSend486: No\n\n"},
      {"zorbel_phones show application st_unset",
       "st_unset\nStatus Application\n-------------------\nStatus: chat\nSend486: <Not Set>\n\n"},
      {"zorbel_phones show application lots",
       "lots\nParking Application\n--------------------\nNo Parkinglots specified\n\n"},
      {"zorbel_phones show application lots2",
       "lots2\nParking Application\n--------------------\nParkinglots:\n    a\n    b\n\n"},
      {"zorbel_phones show application vm",
       "vm\nVisual Voicemail Application\n----------------------------\nRequire password: Yes\n"
       "Folder Translations:\n    INBOX ==> New\n    Old ==> Saved\n\n"},
      {"zorbel_phones show application vm_plain",
       "vm_plain\nVisual Voicemail Application\n----------------------------\n"
       "Require password: No\nFolder Translations:\n    None\n\n"},
      {"zorbel_phones show application cust",
       "cust\nCustom Application\n------------------\nName: Menu\nFile Name: menu.zip\n"
       "MD5 Sum: abc\nAutostart: Yes\nIdle Screen Softkey: No\n"
       "Custom Application Specific Settings:\n    color: blue\n\n"},
      // The firmware option is found whatever the case; every other name must be exact.
      {"zorbel_phones show firmware FW",
       "Name: fw\nModel: T46\nVersion: 1.0\nFile: t46.rom\nUse public firmware: yes\n"},
      {"zorbel_phones show firmware nothing", ""},
      {"zorbel_phones show phone P1", ""},
      {"zorbel_phones show line L1", ""},
      {"zorbel_phones show application nothing", ""},
  };
  // Since run() insists on success, the cases with empty output also fix that an unknown name is
  // no error: the command succeeds and prints nothing.
  for (const auto& each : cases) EXPECT_EQ(run(each.command), each.output) << each.command;
}

// p2 sets only a PIN and a line, so apart from its name, "Pin:  <Set>" and "Line:  l2" the text is
// made of defaults. Their wording differs from setting to setting: None, <Use Default>, default,
// No or nothing at all. Because the full text is compared, adding, moving or rewording a setting
// in the phone view has to be followed here.
TEST_F(cli, a_phone_shows_every_setting_with_its_default_in_order) {
  EXPECT_EQ(run("zorbel_phones show phone p2"),
            "Name: p2\nGroup Pin:  <Not Set>\nPin:  <Set>\nMAC: <none>\nActive Ringtone: Zorbel\n"
            "Timezone: \nNTP Resync: default\nWeb UI enabled: No\nBLF on unused Line keys: No\n"
            "BLF page return timeout: 0\nRecording enabled: No\nUse Local Contact Storage: No\n"
            "Parking Extension: None\nT21 Logo File: None\nT23 Logo File: None\n"
            "T31 Logo File: None\nT41 Logo File: None\nT42 Logo File: None\n"
            "T44 Logo File: None\nT51 Logo File: None\nT61 Logo File: None\n"
            "Wallpaper File: None\nLogin Password: <Not Set>\nAccept Local Calls From: None\n"
            "Electronic Hook Switch: None\nName Format: None\nPreferences Locked: No\n"
            "Logout enabled: No\nParking Transfer Type: Default\nConfigFile: AUTO_GENERATED\n"
            "Line:  l2\nContacts Display Items: None\nBLF Items: None\n"
            "Contacts Max Subscriptions: default\nLCD Brightness: <Use Default>\n"
            "LCD Contrast: <Use Default>\nLCD Backlight Dimming: On\n"
            "LCD Backlight Timeout: <use default>\n"
            "LCD Backlight Dimming Brightness: <Use Default>\nDefault Font Size: <Use Default>\n"
            "Use small clock: No\nAllow insecure ssl: No\nActive Locale: \n"
            "Ringer Volume: <Use Default>\nSpeaker Volume: <Use Default>\n"
            "Handset Volume: <Use Default>\nHeadset Volume: <Use Default>\n"
            "Reset Volume levels between calls: No\nHeadset Answer: No\nRing Headset Only: No\n"
            "Call Waiting Tone: Yes\nLAN Port Mode: <Use Default>\nPC Port Mode: <Use Default>\n"
            "Enable Check Sync: No\nTransport TLS Allowed: <Use Default>\n\n");
}

// Looks for fragments in p1's view instead of comparing it whole. A fragment that spans lines also
// proves what stands next to what: "Application: Queue, q1" is followed directly by "Application:
// Status, st", so ghost, which lies between them in the configuration, left no entry.
TEST_F(cli, a_phone_shows_its_lines_lists_and_set_values_and_never_a_secret) {
  const std::string shown = run("zorbel_phones show phone p1");
  // Some values are shown in another form than they were written. The MAC loses its colons,
  // 00:11:22:33:44:55 becoming 001122334455, and a backlight timeout of 0 reads as disabled,
  // whereas p2, which sets none, shows the default.
  for (const char* line :
       {"Group Pin:  <Set>\n", "Pin:  <Set>\n", "MAC: 001122334455\n", "Login Password: <Set>\n",
        "Parking Transfer Type: Blind\n", "Line:  l1\nExternal Line:  x1\nContacts Display",
        "Contact: people.xml\n", "Multicast Page: pg\n", "Preferred Firmware: fw\n",
        "LCD Brightness: 50\n", "LCD Backlight Timeout: <timeout disabled>\n",
        "Speaker Volume: 7\n", "Handset Sidetone dB: 3\nReset",
        "Application: Queue, q1\nApplication: Status, st\nEnable Check Sync",
        "Transport TLS Allowed: No\n"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  }
  // The handset sidetone is set and shown, the headset one is not set and has no line at all, not
  // even one with a default.
  EXPECT_EQ(shown.find("Headset Sidetone"), std::string::npos);
  // These are p1's pin, group_pin and login_password. The search covers the entire view, which
  // works because no value that may be shown, such as the MAC 001122334455, contains one of these
  // digit runs.
  for (const char* secret : {"1234", "9876", "letmein"}) {
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
  }
  // The SIP secret belongs to the line, so the line's own view is searched for it; there it
  // appears as <set>.
  EXPECT_EQ(run("zorbel_phones show line x1").find("s3cr3t"), std::string::npos);
}

// p2 has no status application and is offered the six defaults. p1 has st, with the status away
// and the substatus Lunch, which gives two choices: the bare state and the state with its
// substatus.
TEST_F(cli, status_marks_the_choice_that_the_primary_line_has_now) {
  // A new line is available, which the default choices offer first.
  EXPECT_EQ(run("zorbel_phones show status p2"),
            "(*) 1: available  \n    2: unavailable  \n    3: away  \n    4: xa  \n"
            "    5: chat  \n    6: dnd  \n");
  // A status application replaces the defaults by its state and its substatuses.
  ASSERT_EQ(pbx_builtin_setvar_helper(nullptr, "PRESENCE_STATE(CustomPresence:l1)", "away,Lunch,"),
            0);
  // Both choices have the state away, so the state alone cannot decide the mark. The presence was
  // set with the subtype Lunch, and that puts the mark on the second choice and not on the first.
  EXPECT_EQ(run("zorbel_phones show status p1"), "    1: away  \n(*) 2: away - Lunch\n");
}

// Writes the last-contact fields straight into the phone object, so no request has to be sent.
// Before that the listing is empty although three phones are configured, which shows that being
// configured is not enough to be listed.
TEST_F(cli, tokens_list_the_phones_that_were_heard_from) {
  EXPECT_EQ(run("zorbel_phones show tokens"),
            "---- Valid Tokens ----\n----  0 Tokens Found    ----\n");
  const ref<phone_user> user = phone_users_container().find("p2");
  ASSERT_TRUE(user);
  {
    // The inner block ends this lock before the next command, so the listing does not run while
    // the test still holds the phone.
    const object_lock lock(*user);
    user->last_mac = "001565000002";
    user->last_uri = "sip:p2@127.0.0.1:5062";
    user->last_session_id = "s-1";
  }
  EXPECT_EQ(run("zorbel_phones show tokens"),
            "---- Valid Tokens ----\n"
            "p2  MAC:001565000002  URI:sip:p2@127.0.0.1:5062          SessionID:s-1\n"
            "----  1 Tokens Found    ----\n");
  // Puts the phone back as it was, because the module and its objects stay loaded for the other
  // tests of the suite.
  const object_lock lock(*user);
  user->last_mac.clear();
  user->last_uri.clear();
  user->last_session_id.clear();
}

// "show networks" refuses an extra word, unlike "show phones", which ignores it in the listing
// test. The views of a single object want exactly one name: none is a usage error, and so are two.
TEST_F(cli, word_counts_and_completion) {
  const auto networks = execute("zorbel_phones show networks extra");
  EXPECT_EQ(networks.status, outcome::usage);
  EXPECT_EQ(networks.output, "Usage zorbel_phones show networks\n");
  EXPECT_EQ(execute("zorbel_phones show phone").status, outcome::usage);
  EXPECT_EQ(execute("zorbel_phones show line l1 l2").status, outcome::usage);

  using names = std::vector<std::string>;
  // Completion ignores case, although showing a line needs the exact name. M1 is taken as a
  // prefix, so it gives m1 and m10 to m13 but not m2 to m9.
  EXPECT_EQ(halvoran::cli::complete("zorbel_phones show line M1"),
            (names{"m1", "m10", "m11", "m12", "m13"}));
  // The trailing blank starts a new, empty word, which fits every phone name. After "networks "
  // there is no name to give, so the result is empty.
  EXPECT_EQ(halvoran::cli::complete("zorbel_phones show phone "), (names{"p1", "p2", "many"}));
  EXPECT_EQ(halvoran::cli::complete("zorbel_phones show networks "), names{});
  EXPECT_EQ(halvoran::cli::complete("zorbel_phones show line l1 "), names{}) << "the 4th word only";
}

}  // namespace
}  // namespace zorbel
