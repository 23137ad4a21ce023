// The middle blocks of the configuration document, each written alone for phones of a pass:
// status, queue and custom applications, contact lists, BLF groups and the parking lot, ringtones
// and alerts, paging, codecs, firmware lists and images. Expected texts are written out by hand.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "module/phone_config.h"
#include "module/res_zorbel_phone.h"
#include "support/handle.h"
#include "tests/rig/rig.h"
#include "users/phone_firmware.h"
#include "users/phone_users/application.h"
#include "users/phone_users/document/document.h"
#include "users/phone_users/network.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

// This name serves twice, for the file that SetUp writes into the host folder and for
// phone_users_load, so both uses have to keep sharing it. load_phone_config is given no name at
// all.
constexpr char settings_file[] = "res_zorbel_phone.conf";

// The names gone, ghost, nothere and missing have no section here, and silent, no_info and
// noversion lack a key that the other sections of their type have; the tests below expect them to
// drop out. desk lists lan before vpn and plain the other way round, so expected texts follow the
// order of the phone and not that of the sections. A value changed here usually has to change in
// several expected texts.
constexpr char sections[] =
    "[lan]\ntype = network\nregistration_address = 10.0.0.1\n"
    "file_url_prefix = http://files.lan/p\npublic_firmware_url_prefix = https://mirror.lan/fw\n"
    "[vpn]\ntype = network\nregistration_address = vpn.example\n"
    "[support]\ntype = application\napplication = queue\nqueue = support\n"
    "[board]\ntype = application\napplication = custom\nname = Board\n"
    "filename = board.zip?v=1&lang=en\nmd5 = abc123\nautostart = yes\ncolour = red\nmode = a<b\n"
    "[web]\ntype = application\napplication = custom\nname = Web\n"
    "filename = https://apps.example/web.zip\n"
    "[chime]\ntype = ringtone\nalias = R&D chime\nfilename = chime.wav\n"
    "[buzz]\ntype = ringtone\nfilename = /tones/buzz.wav\n"
    "[silent]\ntype = ringtone\n"
    "[doorbell]\ntype = alert\nalert_info = door\nringtone = chime\n"
    "[no_info]\ntype = alert\nringtone = chime\n"
    "[lobby]\ntype = multicastpage\nalias = Lobby\naddress = 224.0.1.75\nport = 5001\n"
    "priority = 1\ninterrupt = 1\n"
    "[yard]\ntype = multicastpage\naddress = 224.0.1.76\nport = 5002\npriority = 2\n"
    "[t4x]\ntype = firmware\nmodel = t41\nversion = 66.1\nfile = t41.rom\npublic_firmware = yes\n"
    "[t2x]\ntype = firmware\nmodel = t21\nversion = 9.0\nfile = //cdn.example/t21.rom\n"
    "[noversion]\ntype = firmware\nmodel = t42\nfile = t42.rom\npublic_firmware = yes\n"
    "[desk]\ntype = phone\npin = 12&3\nline = 201\n"
    "network = lan\nnetwork = gone\nnetwork = vpn\n"
    "application = support\napplication = ghost\napplication = board\napplication = web\n"
    "contact = local.xml\ncontact = remote&co.xml\n"
    "ringtone = chime\nringtone = buzz\nringtone = silent\nringtone = nothere\n"
    "alert = doorbell\nalert = no_info\nalert = nothere\n"
    "multicastpage = nothere\nmulticastpage = yard\nmulticastpage = lobby\n"
    "codecs = !G729,PCMU,opus\n"
    "firmware = t4x\nfirmware = missing\nfirmware = t2x\nfirmware = noversion\n"
    "t41_logo_file = logo41.png\nt21_logo_file = logo21.png\nwallpaper_file = wall.png\n"
    "blf_contact_group = Sales & Support\nparking_exten = 700\nparking_transfer_type = blind\n"
    "[plain]\ntype = phone\nnetwork = vpn\nnetwork = lan\nringtone = Chimes\n"
    "multicastpage = nothere\n";

// The appconfig account of `desk` on a network of that registration address.
std::string desk_account(const std::string& address) {
  // The account id is the name of the phone's line, the username its section name, and the
  // password its pin, 12&3 with the ampersand escaped. The element holds no network id, so the
  // address alone tells the account on lan from the one on vpn.
  return "<account server_uuid=\"5f0c-77\" account_id=\"201\" username=\"desk\" "
         "password=\"12&amp;3\" appserver=\"zasp://" +
         address + "/json\" apiformat=\"json\" />\n";
}

// The settings go through the loaders, and one step of the document is then run on a build that
// write fills in, so a wrong text points at a single step. The joined document is left to
// the_whole_document_parses, which goes through phone_user_get_config instead.
class document_blocks : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    // The file has to exist before the two loaders run. firmware_package_directory points at the
    // same host folder, which is how a package file that a test writes there later is found by
    // firmwares_reload.
    host_.folder().write(settings_file,
                         "[general]\npublic_firmware_url_base = https://downloads.example/fw/\n"
                         "firmware_package_directory = " +
                             host_.folder().path() + "\n" + sections);
    ASSERT_EQ(load_phone_config(), 0);
    ASSERT_EQ(phone_users_load(settings_file), 0);
  }
  void TearDown() override {
    // This runs after tests that loaded no packages too, so it has to cope with nothing being
    // loaded. googletest also calls TearDown when SetUp stopped at a failed assertion, so the two
    // calls below must bear the same.
    firmwares_unload();
    phone_users_unload();
    phone_config_unload();
  }

  // What one step writes for a phone, and what it logs into `log`.
  std::string write(const std::string& phone, void (*step)(document_build&),
                    const std::string& model = "", std::string* log = nullptr) {
    const ref<phone_user> user = phone_users_container().find(phone);
    // ASSERT macros need a function that returns void. The failure is therefore only recorded
    // here, and the next line leaves before the empty reference is used.
    EXPECT_TRUE(user) << phone;
    if (!user) return "";
    // Held while the build reads the lists of the user and while the step runs. It is declared
    // after the reference, so it is released before the reference is given up.
    const object_lock lock(*user);
    std::string out;
    document_build build{.user = *user,
                         .out = out,
                         .file_directory = host_.folder().path(),
                         .model = model,
                         .server_uuid = "5f0c-77",
                         .public_firmware_base = "https://downloads.example/fw/"};
    // For desk the queue application support makes this true; plain names no application, so it
    // stays false and no queues block is expected.
    build.has_queue = !phone_application_list_get_type(*user, application_queue).empty();
    // Names without a network are dropped and the phone's order is kept: lan, gone, vpn of desk
    // becomes lan, vpn.
    for (const std::string& name : user->networks) {
      if (ref<phone_network> network = phone_network_find(name)) build.networks.push_back(network);
    }
    // Capturing starts after the networks were looked up, so the log holds what the step itself
    // reported and nothing from the loop above.
    testing::internal::CaptureStderr();
    step(build);
    const std::string logged = testing::internal::GetCapturedStderr();
    if (log) *log = logged;
    return out;
  }

  // Field is deduced from the member and from the value, so the two types must agree exactly. That
  // is why the case tables spell out bool, uint32_t and int: an int passed for the uint32_t mask
  // would not compile.
  template <class Field>
  void set(const std::string& phone, Field phone_user::*field, Field value) {
    const ref<phone_user> user = phone_users_container().find(phone);
    // A failed ASSERT leaves this helper alone; the calling test goes on with the value unchanged.
    ASSERT_TRUE(user);
    const object_lock lock(*user);
    (*user).*field = value;
  }

  // googletest makes a new fixture object for each test, and a new host with it. As a member it is
  // destroyed after TearDown, so unloading still finds it in place.
  rig::host host_;
};

TEST_F(document_blocks, status_applications_name_the_busy_states_and_queues_follow) {
  // Each set bit of the mask accounts for one element: 80 is 64 + 16 and 5 is 4 + 1, so both give
  // two, and 0 gives none. With seen false the pair comes out as dnd, xa, the same text as for
  // plain, which sets neither field; with seen true the same mask gives xa, dnd.
  const struct {
    bool seen;
    uint32_t mask;
    std::string send_dnd;
  } cases[] = {
      {false, 80, "<send_dnd status=\"dnd\" /><send_dnd status=\"xa\" />"},
      {true, 80, "<send_dnd status=\"xa\" /><send_dnd status=\"dnd\" />"},
      {true, 5, "<send_dnd status=\"not_set\" /><send_dnd status=\"available\" />"},
      {true, 0, ""},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.send_dnd);
    set("desk", &phone_user::status_app_seen, each.seen);
    set("desk", &phone_user::send486_mask, each.mask);
    // The blocks are grouped by network: status and queues for lan, then both again for vpn. The
    // network gone leaves no trace.
    std::string expected;
    for (const auto& [network, address] : {std::pair{"lan", "10.0.0.1"}, {"vpn", "vpn.example"}}) {
      expected += std::string("<appconfig id=\"status\" network_id=\"") + network + "\">\n" +
                  each.send_dnd + desk_account(address) +
                  "<auto_start />\n<full_application />\n</appconfig>\n"
                  "<appconfig id=\"queues\" network_id=\"" +
                  network + "\">\n" + desk_account(address) + "<auto_start />\n</appconfig>\n";
    }
    EXPECT_EQ(write("desk", write_status_and_queues), expected);
  }
  // Without a queue application, and without a line: the account still names slot 0, empty.
  EXPECT_EQ(write("plain", write_status_and_queues),
            "<appconfig id=\"status\" network_id=\"vpn\">\n"
            "<send_dnd status=\"dnd\" /><send_dnd status=\"xa\" />"
            "<account server_uuid=\"5f0c-77\" account_id=\"\" username=\"plain\" password=\"\" "
            "appserver=\"zasp://vpn.example/json\" apiformat=\"json\" />\n"
            "<auto_start />\n<full_application />\n</appconfig>\n"
            "<appconfig id=\"status\" network_id=\"lan\">\n"
            "<send_dnd status=\"dnd\" /><send_dnd status=\"xa\" />"
            "<account server_uuid=\"5f0c-77\" account_id=\"\" username=\"plain\" password=\"\" "
            "appserver=\"zasp://10.0.0.1/json\" apiformat=\"json\" />\n"
            "<auto_start />\n<full_application />\n</appconfig>\n");
}

TEST_F(document_blocks, custom_applications_come_only_from_networks_with_a_file_server) {
  std::string log;
  // Both applications appear for lan alone. vpn has no file_url_prefix and gets nothing, not even
  // Web, whose URL is absolute. The keys colour and mode, which are no options of the application,
  // are passed on in file order as settings; Web has no such keys, no md5 and no autostart, so
  // those parts are missing.
  EXPECT_EQ(write("desk", write_custom_applications, "", &log),
            "<appconfig id=\"Board\" network_id=\"lan\">\n"
            "<url url=\"http://files.lan/p/board.zip?v=1&amp;lang=en\" md5=\"abc123\" />\n" +
                desk_account("10.0.0.1") +
                "<auto_start/>\n"
                "<settings \ncolour=\"red\" \nmode=\"a&lt;b\" \n/>\n"
                "</appconfig>\n"
                "<appconfig id=\"Web\" network_id=\"lan\">\n"
                "<url url=\"https://apps.example/web.zip\" />\n" +
                desk_account("10.0.0.1") + "</appconfig>\n");
  EXPECT_NE(log.find("Failed to find application 'ghost'\n"), std::string::npos);
  EXPECT_EQ(write("plain", write_custom_applications), "");
}

TEST_F(document_blocks, a_local_contact_list_is_announced_once_and_a_remote_one_per_network) {
  host_.folder().write("local.xml", "<contacts/>");
  EXPECT_EQ(
      write("desk", write_contacts),
      "<contacts url=\"file://local.xml\" id=\"0\" />\n"
      "<contacts id=\"1\" url=\"http://files.lan/p/remote&amp;co.xml\" network_id=\"lan\" />\n"
      "<contacts id=\"1\" url=\"remote&amp;co.xml\" network_id=\"vpn\" />\n");
  EXPECT_EQ(write("plain", write_contacts), "<contacts url=\"file://null\" id=\"0\" />\n");
}

TEST_F(document_blocks, blf_groups_and_the_parking_lot) {
  const std::string head =
      "<setting id=\"default_blf_contact_group\" value=\"Internal Extensions\" />\n"
      "<setting id=\"blf_contact_group\" value=\"Sales &amp; Support\" />\n"
      "<setting id=\"parking_lot_extension\" value=\"700\" />\n";
  // The settings file says blind, but each case overwrites the loaded value. Type 2 switches blind
  // transfer on, 1 switches it off explicitly, and 0 leaves the setting out.
  const struct {
    int transfer_type;
    std::string tail;
  } cases[] = {
      {2, "<setting id=\"parking_lot_enable_blind_transfer\" value=\"1\" />\n"},
      {1, "<setting id=\"parking_lot_enable_blind_transfer\" value=\"0\" />\n"},
      {0, ""},
  };
  for (const auto& each : cases) {
    set("desk", &phone_user::parking_transfer_type, each.transfer_type);
    EXPECT_EQ(write("desk", write_blf_and_parking_lot), head + each.tail) << each.transfer_type;
  }
  EXPECT_EQ(write("plain", write_blf_and_parking_lot),
            "<setting id=\"default_blf_contact_group\" value=\"Internal Extensions\" />\n");
}

TEST_F(document_blocks, ringtones_and_alerts) {
  // silent has no filename and nothere no section, so neither gives a tone, and the alert without
  // alert_info is left out. buzz shows its section name for want of an alias and keeps its
  // absolute path. The four fixed alerts come before the phone's own.
  EXPECT_EQ(
      write("desk", write_ringtones),
      "<ringtones>\n<tones>\n"
      "<tone id=\"chime\" display=\"R&amp;D chime\" url=\"http://files.lan/p/chime.wav\" "
      "type=\"user\" network_id=\"lan\" />\n"
      "<tone id=\"buzz\" display=\"buzz\" url=\"/tones/buzz.wav\" type=\"user\" "
      "network_id=\"lan\" />\n"
      "</tones>\n<alerts>\n"
      "<alert alert_info=\"normal\" ringtone_id=\"Zorbel\" ring_type=\"normal\" />\n"
      "<alert alert_info=\"ring-answer\" ringtone_id=\"Zorbel\" ring_type=\"ring-answer\" />\n"
      "<alert alert_info=\"visual\" ringtone_id=\"\" ring_type=\"visual\" />\n"
      "<alert alert_info=\"intercom\" ringtone_id=\"\" ring_type=\"answer\" />\n"
      "<alert alert_info=\"door\" ringtone_id=\"chime\" ring_type=\"normal\" />\n"
      "</alerts>\n</ringtones>\n"
      "<setting id=\"active_ringtone\" value=\"Zorbel\" />\n");
  // Chimes has no section, so the list of tones is empty, yet it becomes the active ringtone and
  // the one for normal and ring-answer. nothere has no section either but leaves desk at Zorbel,
  // so a name without a section is not simply ignored.
  EXPECT_EQ(
      write("plain", write_ringtones),
      "<ringtones>\n<tones>\n</tones>\n<alerts>\n"
      "<alert alert_info=\"normal\" ringtone_id=\"Chimes\" ring_type=\"normal\" />\n"
      "<alert alert_info=\"ring-answer\" ringtone_id=\"Chimes\" ring_type=\"ring-answer\" />\n"
      "<alert alert_info=\"visual\" ringtone_id=\"\" ring_type=\"visual\" />\n"
      "<alert alert_info=\"intercom\" ringtone_id=\"\" ring_type=\"answer\" />\n"
      "</alerts>\n</ringtones>\n"
      "<setting id=\"active_ringtone\" value=\"Chimes\" />\n");
}

TEST_F(document_blocks, paging_listeners_count_the_pages_found) {
  // nothere comes first in the phone's list but takes no number, so yard is listener 1. The order
  // is that of the phone and not of the priority, which would put Lobby first. If no page is
  // found, as for plain, the enclosing element is dropped too.
  EXPECT_EQ(write("desk", write_multicast_pages),
            "<multicastpage>\n"
            "<listener id=\"1\" name=\"yard\" addr=\"224.0.1.76\" port=\"5002\" priority=\"2\" "
            "interrupt_calls=\"0\" />\n"
            "<listener id=\"2\" name=\"Lobby\" addr=\"224.0.1.75\" port=\"5001\" priority=\"1\" "
            "interrupt_calls=\"1\" />\n"
            "</multicastpage>\n");
  EXPECT_EQ(write("plain", write_multicast_pages), "");
}

TEST_F(document_blocks, codecs_in_the_phone_order) {
  // The exclamation mark disables G729, which then carries no priority. Priorities fall along the
  // list, 254 for PCMU and 253 for opus, so the larger number belongs to the codec named earlier.
  EXPECT_EQ(write("desk", write_codecs),
            "<codecs>\n"
            "<codec id=\"G729\" enabled=\"0\"/>\n"
            "<codec id=\"PCMU\" enabled=\"1\" priority=\"254\" jitter_min=\"0\" jitter_max=\"0\" "
            "jitter_target=\"0\" packetization=\"20\"/>\n"
            "<codec id=\"opus\" enabled=\"1\" priority=\"253\" jitter_min=\"0\" jitter_max=\"0\" "
            "jitter_target=\"0\" packetization=\"20\" complexity=\"10\" samplerate=\"wb\" "
            "use_vbr=\"0\"/>\n"
            "</codecs>\n");
  EXPECT_EQ(write("plain", write_codecs), "");
}

TEST_F(document_blocks, firmware_options_give_private_and_public_lists_per_network) {
  std::string log;
  // vpn has no file_url_prefix, so its private list is empty, even for t21.rom with a host of its
  // own. Its public list falls back to the base given in write, while lan uses its own mirror. One
  // prefix ends in a slash and the other does not, yet both URLs have exactly one there. noversion
  // appears nowhere.
  EXPECT_EQ(
      write("desk", write_firmware, "", &log),
      "<firmwares>\n"
      "<firmware model=\"T41\" version=\"66.1\" url=\"http://files.lan/p/t41.rom\" "
      "network_id=\"lan\" />\n"
      "<firmware model=\"T21\" version=\"9.0\" url=\"//cdn.example/t21.rom\" "
      "network_id=\"lan\" />\n"
      "</firmwares>\n<public_firmwares>\n"
      "<public_firmware model=\"T41\" version=\"66.1\" "
      "url=\"https://mirror.lan/fw/66.1/66.1_T41_firmware.eff\" network_id=\"lan\" />\n"
      "</public_firmwares>\n"
      "<firmwares>\n</firmwares>\n<public_firmwares>\n"
      "<public_firmware model=\"T41\" version=\"66.1\" "
      "url=\"https://downloads.example/fw/66.1/66.1_T41_firmware.eff\" network_id=\"vpn\" />\n"
      "</public_firmwares>\n");
  // The lookup in write happens before capturing starts, so this message proves that the step goes
  // through the phone's network names itself.
  EXPECT_NE(log.find("Failed to find network 'gone'\n"), std::string::npos);
  EXPECT_NE(log.find("Could not find firmware profile 'missing' for phone 'desk'\n"),
            std::string::npos);
}

TEST_F(document_blocks, a_phone_without_firmware_options_gets_the_packages) {
  // Before the packages are loaded there is no list at all.
  EXPECT_EQ(write("plain", write_firmware), "");

  // Loaded without a package file: an empty list per network.
  ASSERT_EQ(firmwares_load(), 0);
  // plain names two networks, hence two empty lists, and no public list beside them.
  EXPECT_EQ(write("plain", write_firmware),
            "<firmwares>\n</firmwares>\n<firmwares>\n</firmwares>\n");

  // t46 has no file and is expected to be left out. The section name itself is written as the
  // model, in lower case, unlike the T41 and T21 of the firmware options.
  host_.folder().write("zorbel_phones_firmware.conf",
                       "[t21]\nversion = 9.1\nfile = t21.rom\n"
                       "[t42]\nversion = 3.0\nfile = https://cdn.example/t42.rom\n"
                       "[t46]\nversion = 1.0\n"
                       "[t48]\nversion = 2&3\nfile = /abs/t48.rom\n");
  ASSERT_EQ(firmwares_reload(), 0);
  const auto packages_on = [](const std::string& network, const std::string& prefix) {
    return "<firmwares>\n"
           "<firmware model=\"t21\" version=\"9.1\" url=\"" +
           prefix + "t21.rom\" network_id=\"" + network +
           "\" />\n"
           "<firmware model=\"t42\" version=\"3.0\" url=\"https://cdn.example/t42.rom\" "
           "network_id=\"" +
           network +
           "\" />\n"
           "<firmware model=\"t48\" version=\"2&amp;3\" url=\"/abs/t48.rom\" network_id=\"" +
           network + "\" />\n</firmwares>\n";
  };
  // Unlike with firmware options, vpn gets its list without a file prefix, and t21.rom then stands
  // there as a bare name. The prefix is put before this relative name alone; the https URL and
  // /abs/t48.rom stay as they are.
  EXPECT_EQ(write("plain", write_firmware),
            packages_on("vpn", "") + packages_on("lan", "http://files.lan/p/"));
}

TEST_F(document_blocks, images_by_model_from_the_file_directory_or_each_network) {
  host_.folder().write("logo41.png", "png");
  const std::string wallpaper =
      "<setting id=\"wallpaper_file\" value=\"user\" url=\"http://files.lan/p/wall.png\" "
      "path=\"/user_wallpaper.png\" conflict=\"freeze\" network_id=\"lan\" />\n"
      "<setting id=\"wallpaper_file\" value=\"user\" url=\"wall.png\" "
      "path=\"/user_wallpaper.png\" conflict=\"freeze\" network_id=\"vpn\" />\n";
  const struct {
    const char* model;
    std::string logo;
  } cases[] = {
      {"T41",
       "<setting id=\"logo_file\" value=\"user\" url=\"file://logo41.png\" "
       "path=\"/user_image.png\" conflict=\"freeze\" />\n"},
      {"t21",
       "<setting id=\"logo_file\" value=\"user\" url=\"http://files.lan/p/logo21.png\" "
       "path=\"/user_image.png\" conflict=\"freeze\" network_id=\"lan\" />\n"
       "<setting id=\"logo_file\" value=\"user\" url=\"logo21.png\" "
       "path=\"/user_image.png\" conflict=\"freeze\" network_id=\"vpn\" />\n"},
      {"t42", ""},  // A model of the nine without a logo of its own.
      {"t99", ""},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(write("desk", write_images, each.model), each.logo + wallpaper) << each.model;
  }
  EXPECT_EQ(write("plain", write_images, "T41"), "");
}

// Names with '&' and '<' and URLs with queries, in every block above, still give a document that
// an XML parser reads whole; and the build takes what it needs of the settings.
TEST_F(document_blocks, the_whole_document_parses) {
  host_.folder().write("local.xml", "<contacts/>");
  for (const char* phone : {"desk", "plain"}) {
    const ref<phone_user> user = phone_users_container().find(phone);
    ASSERT_TRUE(user);
    std::string out;
    ASSERT_EQ(phone_user_get_config(*user, out, host_.folder().path(), "t41"), 0);
    // Without a recovery option xmlReadMemory returns null for a document that is not well formed,
    // which is what the check below relies on. XML_PARSE_NOERROR keeps the parser's messages out
    // of the test output.
    const handle<xmlDoc, xmlFreeDoc> parsed(xmlReadMemory(out.data(), static_cast<int>(out.size()),
                                                          nullptr, nullptr,
                                                          XML_PARSE_NONET | XML_PARSE_NOERROR));
    EXPECT_TRUE(parsed) << out;
  }
  // The public firmware base of the settings reaches the networks that name none.
  const ref<phone_user> desk = phone_users_container().find("desk");
  ASSERT_TRUE(desk);
  std::string out;
  ASSERT_EQ(phone_user_get_config(*desk, out, host_.folder().path(), ""), 0);
  // The network id is part of the searched text because lan has a public firmware entry as well,
  // with the address of its own mirror.
  EXPECT_NE(out.find("url=\"https://downloads.example/fw/66.1/66.1_T41_firmware.eff\" "
                     "network_id=\"vpn\""),
            std::string::npos);
}

}  // namespace
}  // namespace zorbel
