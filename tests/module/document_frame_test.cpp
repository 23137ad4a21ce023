// The frame of the configuration document and its first sections, against texts written by hand:
// the values that must not break the document, the softkeys and menus, the settings of the phone
// and of each network, a phone's own file, and the contact display rules.
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include "module/res_zorbel_phone.h"
#include "support/handle.h"
#include "tests/module/phone_users.h"
#include "users/phone_users/application.h"
#include "users/phone_users/document/document.h"
#include "users/phone_users/network.h"

namespace zorbel {
namespace {

using xml_document = handle<xmlDoc, xmlFreeDoc>;

// Users, networks, lines and applications are made in code here and no settings file is loaded.
// Single writers are run through written, which takes networks and the primary line directly; the
// last tests call phone_user_get_config, which finds networks by name and so needs them linked.
class document_frame : public testing_users::phone_users_test {
 protected:
  // The defaults are set before a test changes single options, so a bare phone shows what the
  // defaults alone produce. Tests that compare two phones make both under the name alice and hand
  // the objects over directly.
  ref<phone_user> phone(const std::string& name = "alice") {
    ref<phone_user> user = phone_user_create(name);
    set_user_defaults(*user);
    return user;
  }

  // Linking matters where a network is found by its name, as in phone_user_get_config. Tests that
  // pass networks to written can leave them unlinked.
  static ref<phone_network> network(const std::string& name, bool linked = false) {
    ref<phone_network> made = phone_network_create(name);
    if (linked) phone_networks_container().link(*made);
    return made;
  }

  // The transport is set before linking, so a lookup does not meet the line without it. The
  // returned reference is what tests pass on as the primary line.
  static ref<phone_line> line(const std::string& name, int transport) {
    ref<phone_line> made = ref<phone_line>::adopt(phone_line_create(name.c_str(), 0));
    made->transport = transport;
    phone_line_link(made.get());
    return made;
  }

  // Applications are linked in any case, since a phone holds only their names and the writers look
  // them up. The type and the kind of settings are given separately and have to match, as
  // application_custom with phone_application_custom.
  static void application(const std::string& name, int type, phone_application_settings settings) {
    const ref<phone_application> made = phone_application_create(name);
    made->type = type;
    made->settings = std::move(settings);
    phone_applications_container().link(*made);
  }

  // What one writer adds for the phone.
  std::string written(void (*writer)(document_build&), phone_user& user,
                      std::vector<ref<phone_network>> networks = {},
                      ref<phone_line> primary = nullptr, bool has_queue = false,
                      const std::string& server_uuid = "") {
    std::string out;
    // The values are given by position, so this line depends on the order of the members in
    // document_build: user, output, file directory, model, server id. The public firmware base is
    // not set here.
    document_build build{user, out, host_.folder().path(), "T46", server_uuid};
    // The test states whether there is a queue; it is not worked out from the phone's applications
    // as phone_user_get_config has to do. A test can therefore ask for the queue entries without
    // making an application.
    build.has_queue = has_queue;
    build.primary = std::move(primary);
    build.networks = std::move(networks);
    writer(build);
    return out;
  }

  const std::string& directory() { return host_.folder().path(); }
};

TEST(document_values, escape_only_what_would_break_the_document) {
  // A reference that is already valid XML stays, so a value escaped beforehand is not escaped
  // twice, while &nbsp;, &#X26; with its capital X and a missing semicolon have their ampersand
  // escaped. A closing angle bracket and an apostrophe do no harm inside a double-quoted attribute
  // and stay. The twenty-digit number exceeds 64 bits and must not wrap round to a permitted
  // character.
  const std::pair<const char*, const char*> values[] = {
      {"R&D", "R&amp;D"},
      {"http://files/cfg?a=1&b=2", "http://files/cfg?a=1&amp;b=2"},
      {"<Lab> \"one\"", "&lt;Lab> &quot;one&quot;"},
      {"it's > 3", "it's > 3"},
      {"&amp; &lt; &gt; &quot; &apos; &#38; &#x26; &#X26;",
       "&amp; &lt; &gt; &quot; &apos; &#38; &#x26; &amp;#X26;"},
      {"&amp &#; &#x; &#12a; &nbsp; &", "&amp;amp &amp;#; &amp;#x; &amp;#12a; &amp;nbsp; &amp;"},
      // A reference to a character that XML does not allow is no reference a parser takes.
      {"&#0; &#x1F; &#xD800; &#xFFFE; &#x110000; &#99999999999999999999;",
       "&amp;#0; &amp;#x1F; &amp;#xD800; &amp;#xFFFE; &amp;#x110000; &amp;#99999999999999999999;"},
      {"&#9; &#x20; &#xD7FF; &#xE000; &#x10FFFF; &#0065;",
       "&#9; &#x20; &#xD7FF; &#xE000; &#x10FFFF; &#0065;"},
      {"", ""},
  };
  for (const auto& [value, expected] : values) {
    EXPECT_EQ(xml_value(value), expected) << value;
    // Whatever the value, a parser accepts it as an attribute.
    const std::string element = "<e v=\"" + xml_value(value) + "\"/>";
    // The writers put these values between double quotes, so the same form is parsed here. Without
    // a recovery option a malformed element gives null.
    const xml_document parsed(xmlReadMemory(element.data(), int(element.size()), nullptr, nullptr,
                                            XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    EXPECT_TRUE(parsed) << element;
  }

  // Account values are escaped more strictly than others: the apostrophe and the closing angle
  // bracket are replaced too. The limit of 255 counts the escaped text: 252 characters and the
  // five of &amp; would make 257, so the ampersand goes and 252 remain.
  EXPECT_EQ(xml_account_value("a\"b&c'd<e>f"), "a&quot;b&amp;c&apos;d&lt;e&gt;f");
  EXPECT_EQ(xml_account_value(std::string(300, 'x')), std::string(255, 'x'));
  // An entity that would cross the cut is left out whole.
  EXPECT_EQ(xml_account_value(std::string(252, 'x') + "&"), std::string(252, 'x'));

  // The prefix is simply put in front and brings its own slash. A name that starts with a slash or
  // has a scheme is taken as it is; a double slash further inside, as in a//b.png, does not make a
  // name absolute.
  EXPECT_EQ(remote_url("http://files/", "logo.png"), "http://files/logo.png");
  EXPECT_EQ(remote_url("http://files/", "/srv/logo.png"), "/srv/logo.png");
  EXPECT_EQ(remote_url("http://files/", "https://cdn/logo.png"), "https://cdn/logo.png");
  EXPECT_EQ(remote_url("http://files/", "a//b.png"), "a//b.png");
  EXPECT_EQ(remote_url("", "logo.png"), "logo.png");
}

TEST_F(document_frame, idle_softkeys_are_numbered_without_gaps) {
  // The three options switched off here take the call log, parked calls and forwarding keys out of
  // the idle state, and the remaining four close up to the numbers 0 to 3.
  const ref<phone_user> bare = phone();
  bare->show_call_log = 0;
  bare->show_call_parking = 0;
  bare->can_forward_calls = 0;
  // Shared by both phones, because the dialing state comes out the same whatever options they
  // have.
  const std::string call_states_tail =
      "<state id=\"dialing\" conflict=\"freeze\">\n<softkeys>\n"
      "<key id=\"0\" action=\"make_call\" />\n"
      "<key id=\"1\" action=\"show_application\" label1=\"_CONTACTS\">\n<arg>contacts</arg>\n"
      "</key>\n"
      "<key id=\"2\" action=\"backspace\" />\n<key id=\"3\" action=\"cancel_call\" />\n"
      "</softkeys>\n</state>\n";
  // The call states work differently from the idle state: a function that is not available leaves
  // an action none in its place, so end_call stays on key 3 in both connected states. Closing the
  // gaps there as well would move the keys of a running call.
  EXPECT_EQ(written(write_keymap, *bare),
            "<keymap>\n<state id=\"idle\" conflict=\"freeze\">\n<softkeys>\n"
            "<key id=\"0\" action=\"show_application\" label1=\"_CONTACTS\">\n"
            "<arg>contacts</arg>\n</key>\n"
            "<key id=\"1\" action=\"show_application\" label1=\"_STATUS\">\n"
            "<arg>status</arg>\n</key>\n"
            "<key id=\"2\" action=\"info\" />\n"
            "<key id=\"3\" action=\"menu\" />\n"
            "</softkeys>\n</state>\n"
            "<state id=\"incoming\" conflict=\"freeze\">\n<softkeys>\n"
            "<key id=\"0\" action=\"accept_call\" />\n<key id=\"1\" action=\"reject_call\" />\n"
            "<key id=\"2\" action=\"transfer_call\" />\n<key id=\"3\" action=\"send_to_vmail\" />\n"
            "</softkeys>\n</state>\n" +
                call_states_tail +
                "<state id=\"connected\" conflict=\"freeze\">\n<softkeys>\n"
                "<key id=\"0\" action=\"conference\" />\n<key id=\"1\" action=\"none\" />\n"
                "<key id=\"2\" action=\"none\" />\n<key id=\"3\" action=\"end_call\" />\n"
                "</softkeys>\n</state>\n"
                "<state id=\"connected/conference\" conflict=\"freeze\">\n<softkeys>\n"
                "<key id=\"0\" action=\"none\" />\n<key id=\"1\" action=\"split_conference\" />\n"
                "<key id=\"2\" action=\"none\" />\n<key id=\"3\" action=\"end_call\" />\n"
                "</softkeys>\n</state>\n</keymap>\n");

  // A custom application gets an idle key through idlescreen_softkey, and its name, not the name
  // it is linked under, becomes both label and argument. plain does not set the flag and so gets
  // no key.
  application("board", application_custom,
              phone_application_custom{.name = "R&D Board", .idlescreen_softkey = true});
  application("web", application_custom,
              phone_application_custom{.name = "Web", .idlescreen_softkey = true});
  application("plain", application_custom, phone_application_custom{.name = "Plain"});
  application("queue", application_queue, phone_application_queue{});
  const ref<phone_user> full = phone();
  // missing is reported and skipped without using up a number, so board and web still get the
  // neighbouring keys 6 and 7. The queue takes key 5, ahead of the custom applications, although
  // it stands between them in this list.
  full->applications = {"board", "missing", "plain", "queue", "web"};
  // This turns the voicemail key of an incoming call into none; the bare phone, which keeps the
  // default, has send_to_vmail there.
  full->send_to_vm = 0;
  full->parking_exten = "700";
  full->record_own_calls = 1;
  // The message about the missing application goes to stderr, so the writer has to run between
  // starting the capture and reading it. The text is kept and compared afterwards.
  testing::internal::CaptureStderr();
  const std::string keymap = written(write_keymap, *full, {}, nullptr, true);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to find application 'missing'"),
            std::string::npos);
  EXPECT_EQ(keymap,
            "<keymap>\n<state id=\"idle\" conflict=\"freeze\">\n<softkeys>\n"
            "<key id=\"0\" action=\"missed_or_call_log\" />\n"
            "<key id=\"1\" action=\"show_application\" label1=\"_CONTACTS\">\n"
            "<arg>contacts</arg>\n</key>\n"
            "<key id=\"2\" action=\"show_application\" label1=\"_STATUS\">\n"
            "<arg>status</arg>\n</key>\n"
            "<key id=\"3\" action=\"info\" />\n"
            "<key id=\"4\" action=\"show_application\" label1=\"_PARKED_CALLS\">\n"
            "<arg>parking</arg>\n</key>\n"
            "<key id=\"5\" action=\"show_application\" label1=\"_QUEUES\">\n"
            "<arg>queues</arg>\n</key>\n"
            "<key id=\"6\" action=\"show_application\" label1=\"R&amp;D Board\">\n"
            "<arg>R&amp;D Board</arg>\n</key>\n"
            "<key id=\"7\" action=\"show_application\" label1=\"Web\">\n"
            "<arg>Web</arg>\n</key>\n"
            "<key id=\"8\" action=\"forward_calls\" label1=\"_FORWARD\" />\n"
            "<key id=\"9\" action=\"menu\" />\n"
            "</softkeys>\n</state>\n"
            "<state id=\"incoming\" conflict=\"freeze\">\n<softkeys>\n"
            "<key id=\"0\" action=\"accept_call\" />\n<key id=\"1\" action=\"reject_call\" />\n"
            "<key id=\"2\" action=\"transfer_call\" />\n<key id=\"3\" action=\"none\" />\n"
            "</softkeys>\n</state>\n" +
                call_states_tail +
                "<state id=\"connected\" conflict=\"freeze\">\n<softkeys>\n"
                "<key id=\"0\" action=\"conference\" />\n<key id=\"1\" action=\"park_call\" />\n"
                "<key id=\"2\" action=\"record_call\" />\n<key id=\"3\" action=\"end_call\" />\n"
                "</softkeys>\n</state>\n"
                "<state id=\"connected/conference\" conflict=\"freeze\">\n<softkeys>\n"
                "<key id=\"0\" action=\"none\" />\n<key id=\"1\" action=\"split_conference\" />\n"
                "<key id=\"2\" action=\"record_call\" />\n<key id=\"3\" action=\"end_call\" />\n"
                "</softkeys>\n</state>\n</keymap>\n");
}

TEST_F(document_frame, networks_application_screen_and_menu_follow_the_options) {
  const ref<phone_user> bare = phone();
  bare->show_call_log = 0;
  bare->show_call_parking = 0;
  bare->can_forward_calls = 0;
  // The enclosing element is written even without networks, unlike the multicast block, which
  // disappears when it has nothing to list.
  EXPECT_EQ(written(write_networks, *bare), "<networks>\n</networks>\n");
  // The line has no mailbox, so there is no voicemail entry. With parking switched off the
  // application is not just left out of the screen; a block of its own disables it.
  EXPECT_EQ(written(write_appscreen, *bare, {}, line("mute", transport_none)),
            "<appconfig id=\"appscreen\">\n<application id=\"status\"/>\n"
            "<application id=\"contacts\"/>\n<auto_start />\n</appconfig>\n"
            "<appconfig id=\"parking\">\n<disabled />\n</appconfig>\n");
  // The option sipLines is hidden for both phones, so that does not depend on lock_preferences.
  // Locking adds the second group, with the five preferences, further down.
  EXPECT_EQ(written(write_phonemenu, *bare),
            "<appconfig id=\"phonemenu\">\n<auto_start/>\n<hide_options id=\"admin\">\n"
            "<option id=\"sipLines\"/>\n</hide_options>\n</appconfig>\n");

  const ref<phone_user> full = phone();
  // Logging out shows up twice in the expected text, as an entry of the application screen and as
  // an application block after it. Both have to come and go together with this option.
  full->logout_enabled = 1;
  full->lock_preferences = 1;
  const ref<phone_network> hq = network("hq");
  hq->alias = "Head & Office";
  hq->cidr = "10.0.0.0/8";
  const ref<phone_network> home = network("home");
  home->alias = "Home";
  home->cidr = "0.0.0.0/0";
  // Networks keep the order in which they are passed and show their alias, escaped, beside the
  // name that serves as id.
  EXPECT_EQ(written(write_networks, *full, {hq, home}),
            "<networks>\n"
            "<network id=\"hq\" display_name=\"Head &amp; Office\" cidr=\"10.0.0.0/8\" />\n"
            "<network id=\"home\" display_name=\"Home\" cidr=\"0.0.0.0/0\" />\n"
            "</networks>\n");
  // The transport plays no part in this test; the mailbox set below is what brings in the
  // voicemail entry.
  const ref<phone_line> primary = line("alice-line", transport_none);
  primary->mailbox = "100@default";
  // The phone has no applications of its own, so the queues entry comes from the flag alone,
  // passed here as the last argument.
  EXPECT_EQ(written(write_appscreen, *full, {}, primary, true),
            "<appconfig id=\"appscreen\">\n<application id=\"voicemail\"/>\n"
            "<application id=\"parking\"/>\n<application id=\"status\"/>\n"
            "<application id=\"contacts\"/>\n<application id=\"queues\"/>\n"
            "<application id=\"forward_calls\"/>\n<application id=\"call_log\"/>\n"
            "<application id=\"LogOut\"/>\n<auto_start />\n</appconfig>\n"
            "<appconfig id=\"LogOut\">\n<auto_start />\n</appconfig>\n");
  EXPECT_EQ(written(write_phonemenu, *full),
            "<appconfig id=\"phonemenu\">\n<auto_start/>\n<hide_options id=\"admin\">\n"
            "<option id=\"sipLines\"/>\n</hide_options>\n<hide_options id=\"preferences\">\n"
            "<option id=\"display\"/>\n<option id=\"sound\"/>\n<option id=\"answering\"/>\n"
            "<option id=\"localization\"/>\n<option id=\"network_select\"/>\n</hide_options>\n"
            "</appconfig>\n");
}

TEST_F(document_frame, global_settings) {
  const ref<phone_user> bare = phone();
  // These five lines appear at the default options. Text and number options that are not set, such
  // as the time zone and the font size, are left out altogether and not written as empty or 0.
  EXPECT_EQ(written(write_global_settings, *bare),
            "<setting id=\"server_environment\" value=\"KVEX\" />\n"
            "<setting id=\"enable_check_sync\" value=\"0\" />\n"
            "<setting id=\"enable_blf_on_unused_line_keys\" value=\"0\" />\n"
            "<setting id=\"blf_page_return_timeout\" value=\"0\" />\n"
            "<setting id=\"time_source\" value=\"ntp\" />\n");

  const ref<phone_user> full = phone();
  // The default writes no line for this option, so the setting appears when TLS is switched off
  // and carries the value 0.
  full->transport_tls_allowed = 0;
  full->enable_check_sync = 1;
  // This value and ntp_resync below lie above 2147483647, so they show that the numbers are
  // written unsigned. As signed 32-bit numbers they would come out as -1294967296 and -294967296.
  full->default_fontsize = 3000000000u;
  full->blf_unused_linekeys = 1;
  full->blf_page_return_timeout = 15;
  full->timezone = "Europe/Berlin";
  full->ntp_resync = 4000000000u;
  full->contacts_max_subscriptions = 40;
  EXPECT_EQ(written(write_global_settings, *full),
            "<setting id=\"transport_tls_allowed\" value=\"0\" />\n"
            "<setting id=\"server_environment\" value=\"KVEX\" />\n"
            "<setting id=\"enable_check_sync\" value=\"1\" />\n"
            "<setting id=\"default_fontsize\" value=\"3000000000\" />\n"
            "<setting id=\"enable_blf_on_unused_line_keys\" value=\"1\" />\n"
            "<setting id=\"blf_page_return_timeout\" value=\"15\" />\n"
            "<setting id=\"time_zone\" value=\"Europe/Berlin\" />\n"
            "<setting id=\"time_source\" value=\"ntp\" />\n"
            "<setting id=\"ntp_resync\" value=\"4000000000\" />\n"
            "<setting id=\"contacts_max_subscriptions\" value=\"40\" />\n");
}

TEST_F(document_frame, each_network_gets_the_account_and_its_settings) {
  const ref<phone_user> alice = phone();
  // The pin holds the five characters that XML has predefined entities for. The expected password
  // has &apos; and &gt; as well, the stricter escaping of xml_account_value and not that of
  // xml_value.
  alice->pin = "p\"&<1'>";
  alice->lines[0].name = "alice-line";
  alice->use_local_storage = 1;
  // Written as can_transfer_vm="0" within the contacts application; bob, who keeps the default,
  // gets 1 there. His settings also lack name_format, since an empty format is left out.
  alice->send_to_vm = 0;
  alice->name_format = "{last}, {first}";
  const ref<phone_network> hq = network("hq");
  hq->registration_address = "pbx.example";
  hq->registration_port = "5060";
  // Neither this transport nor the tls of branch reaches the expected text. The primary line
  // passed below uses tcp, and both server URLs end in transport=tcp.
  hq->transport = transport_udp;
  hq->ntp_server = "ntp.example";
  // The server decides whether logging is on. branch sets a level but no server, so it gets
  // enable_logging 0 and still its log_level 3.
  hq->syslog_server = "log.example";
  hq->syslog_port = "514";
  hq->syslog_level = "7";
  hq->network_vlan_discovery_mode = "manual";
  hq->network_vlan_id = 20;
  // No QoS value is set for hq, yet its text has sip_qos 3 and rtp_qos 6 beside the two DSCP
  // values. Dividing by 8 and taking the nearest whole number gives both: 26 / 8 = 3.25 becomes 3
  // and 46 / 8 = 5.75 becomes 6. Cutting off the fraction would give 5 for the second.
  hq->sip_dscp = 26;
  hq->rtp_dscp = 46;
  const ref<phone_network> branch = network("branch");
  branch->registration_address = "10.1.1.1";
  branch->registration_port = "5070";
  branch->transport = transport_tls;
  branch->syslog_level = "3";
  branch->network_vlan_discovery_mode = "auto";
  // branch has no VLAN id, so network_vlan_id is left out for it, whereas pc_vlan_id is written as
  // 0 for both networks.
  branch->pc_qos = 5;
  branch->udp_ka_interval = 30;
  // This part of the contacts application comes from the phone, so it is the same for both
  // networks; the account before it differs in the address of the server.
  const std::string contacts =
      "<auto_start/>\n<settings \nuse_local_storage=\"1\" \ncan_transfer_vm=\"0\" \n"
      "name_format=\"{last}, {first}\" \n/>\n</appconfig>\n";
  // The primary line's transport wins over both networks' own.
  EXPECT_EQ(
      written(write_network_settings, *alice, {hq, branch}, line("alice-line", transport_tcp),
              false, "uuid-1"),
      "<appconfig id=\"contacts\">\n"
      "<account server_uuid=\"uuid-1\" account_id=\"alice-line\" username=\"alice\" "
      "password=\"p&quot;&amp;&lt;1&apos;&gt;\" appserver=\"zasp://pbx.example/json\" "
      "apiformat=\"json\" />\n" +
          contacts +
          "<setting id=\"config_server_url\" value=\"sip:proxy@pbx.example:5060;transport=tcp\" "
          "network_id=\"hq\" />\n"
          "<setting id=\"ntp_server\" value=\"ntp.example\" network_id=\"hq\" />\n"
          "<setting id=\"enable_logging\" value=\"1\" network_id=\"hq\" />\n"
          "<setting id=\"log_server\" value=\"log.example\" network_id=\"hq\" />\n"
          "<setting id=\"log_port\" value=\"514\" network_id=\"hq\" />\n"
          "<setting id=\"log_level\" value=\"7\" network_id=\"hq\" />\n"
          "<setting id=\"network_vlan_discovery_mode\" value=\"manual\" network_id=\"hq\" />\n"
          "<setting id=\"network_vlan_id\" value=\"20\" network_id=\"hq\" />\n"
          "<setting id=\"rtp_qos\" value=\"6\" network_id=\"hq\" />\n"
          "<setting id=\"sip_qos\" value=\"3\" network_id=\"hq\" />\n"
          "<setting id=\"sip_dscp\" value=\"26\" network_id=\"hq\" />\n"
          "<setting id=\"rtp_dscp\" value=\"46\" network_id=\"hq\" />\n"
          "<setting id=\"pc_vlan_id\" value=\"0\" network_id=\"hq\" />\n"
          "<appconfig id=\"contacts\">\n"
          "<account server_uuid=\"uuid-1\" account_id=\"alice-line\" username=\"alice\" "
          "password=\"p&quot;&amp;&lt;1&apos;&gt;\" appserver=\"zasp://10.1.1.1/json\" "
          "apiformat=\"json\" />\n" +
          contacts +
          "<setting id=\"config_server_url\" value=\"sip:proxy@10.1.1.1:5070;transport=tcp\" "
          "network_id=\"branch\" />\n"
          "<setting id=\"enable_logging\" value=\"0\" network_id=\"branch\" />\n"
          "<setting id=\"log_level\" value=\"3\" network_id=\"branch\" />\n"
          "<setting id=\"network_vlan_discovery_mode\" value=\"auto\" network_id=\"branch\" />\n"
          "<setting id=\"pc_vlan_id\" value=\"0\" network_id=\"branch\" />\n"
          "<setting id=\"pc_qos\" value=\"5\" network_id=\"branch\" />\n"
          "<setting id=\"udp_ka_interval\" value=\"30\" network_id=\"branch\" />\n");

  // A slot whose line does not exist still names the account, and the network's transport counts.
  const ref<phone_user> bob = phone("bob");
  // No line of this name is made and no primary line is passed, so the account id can only come
  // from the slot.
  bob->lines[0].name = "ghost";
  const ref<phone_network> bare = network("bare");
  bare->registration_address = "pbx";
  bare->registration_port = "5060";
  // With no primary line this value is used, giving transport=udp. The server id is empty here as
  // well, and the account then leaves out the attribute server_uuid where alice has uuid-1.
  bare->transport = transport_udp;
  EXPECT_EQ(written(write_network_settings, *bob, {bare}),
            "<appconfig id=\"contacts\">\n"
            "<account account_id=\"ghost\" username=\"bob\" password=\"\" "
            "appserver=\"zasp://pbx/json\" apiformat=\"json\" />\n"
            "<auto_start/>\n<settings \nuse_local_storage=\"0\" \ncan_transfer_vm=\"1\" \n/>\n"
            "</appconfig>\n"
            "<setting id=\"config_server_url\" value=\"sip:proxy@pbx:5060;transport=udp\" "
            "network_id=\"bare\" />\n"
            "<setting id=\"enable_logging\" value=\"0\" network_id=\"bare\" />\n"
            "<setting id=\"pc_vlan_id\" value=\"0\" network_id=\"bare\" />\n");
}

TEST_F(document_frame, phone_settings) {
  const ref<phone_user> bare = phone();
  // Many settings are written even at their defaults, some with an empty value, while others such
  // as brightness and the volumes are missing until they are set. A setting that moves from one
  // group to the other changes what a phone with no options receives.
  EXPECT_EQ(written(write_phone_settings, *bare),
            "<setting id=\"web_ui_enabled\" value=\"0\" />\n"
            "<setting id=\"dim_backlight\" value=\"1\" conflict=\"replace\" />\n"
            "<setting id=\"display_mc_notification\" value=\"1\" conflict=\"replace\" />\n"
            "<setting id=\"handshake_timeout\" value=\"946080000\" />\n"
            "<setting id=\"allow_insecure_ssl\" value=\"0\" />\n"
            "<setting id=\"locale\" value=\"\" conflict=\"replace\" />\n"
            "<setting id=\"handset_sidetone_db\" value=\"-25\" />\n"
            "<setting id=\"headset_sidetone_db\" value=\"-15\" />\n"
            "<setting id=\"reset_call_volume\" value=\"0\" conflict=\"replace\" />\n"
            "<setting id=\"headset_answer\" value=\"0\" conflict=\"replace\" />\n"
            "<setting id=\"ring_headset_only\" value=\"0\" conflict=\"replace\" />\n"
            "<setting id=\"call_waiting_tone\" value=\"1\" conflict=\"replace\" />\n"
            "<setting id=\"8021x_passthrough\" value=\"\" />\n"
            "<setting id=\"8021x_method\" value=\"\" />\n"
            "<setting id=\"8021x_eapol_on_disconnect\" value=\"0\" />\n"
            "<setting id=\"8021x_identity\" value=\"\" />\n"
            "<setting id=\"8021x_anonymous_identity\" value=\"\" />\n"
            "<setting id=\"8021x_password\" value=\"\" />\n"
            "<setting id=\"8021x_client_cert\" url=\"\" value=\"\" />\n"
            "<setting id=\"8021x_root_cert\" url=\"\" value=\"\" />\n"
            "<setting id=\"network_default_enable_openvpn\" value=\"0\" />\n"
            "<setting id=\"openvpn_config_file\" url=\"\" value=\"\" />\n"
            "<setting id=\"openvpn_root_cert\" url=\"\" value=\"\" />\n"
            "<setting id=\"openvpn_client_cert\" url=\"\" value=\"\" />\n"
            "<setting id=\"openvpn_client_key\" url=\"\" value=\"\" />\n");

  const ref<phone_user> full = phone();
  phone_user& u = *full;
  // Settings that the bare phone writes with conflict replace, such as locale and
  // call_waiting_tone, come out with freeze for this phone, whose preferences are locked.
  u.lock_preferences = 1;
  u.web_ui_enabled = 1;
  u.login_password = "se&cret";
  u.accept_local_calls = "yes";
  u.name_format = "{first}";
  u.lan_port_mode = "auto";
  u.pc_port_mode = "100full";
  // Zero is a real value here and is written. The unset state is a different one, since the bare
  // phone has no brightness line at all; ringer_volume below behaves alike.
  u.brightness = 0;
  u.contrast = 5;
  u.backlight_dim_level = 2;
  // A timeout of 0 comes out as dim_backlight 0, where the default gives 1. The timeout itself is
  // not written.
  u.backlight_timeout = 0;
  u.display_mc_notification = 0;
  u.idle_company_text = "R&D <Lab>";
  u.small_clock = 1;
  u.handshake_timeout = 60;
  u.allow_insecure_ssl = 1;
  u.active_locale = "de_DE";
  u.ringer_volume = 0;
  u.speaker_volume = 5;
  u.handset_volume = 6;
  u.headset_volume = 7;
  // Unlike brightness, a sidetone of 0 leaves the setting out: the expected text has the headset
  // line with 3 but no handset line. The defaults, -25 and -15, are written.
  u.handset_sidetone_db = 0;
  u.headset_sidetone_db = 3;
  u.reset_call_volume = 1;
  u.headset_answer = 1;
  u.ring_headset_only = 1;
  u.call_waiting_tone = 0;
  u.ehs = "jabra";
  u.dot1x_passthrough = "1";
  u.dot1x_method = "EAP-TLS";
  u.dot1x_eapol_on_disconnect = "1";
  u.dot1x_identity = "phone";
  u.dot1x_anonymous_identity = "anon";
  u.dot1x_password = "pw";
  // Where a certificate has a URL but no value, the part after the last slash becomes the value,
  // client.pem here.
  u.dot1x_client_cert_url = "https://certs/x/client.pem";
  u.dot1x_root_cert_url = "https://certs/root.pem";
  // A value that is given wins over the one taken from the URL, so the text has ROOTDATA and not
  // root.pem.
  u.dot1x_root_cert_value = "ROOTDATA";
  u.dot1x_debug = "2";
  u.openvpn_enable = "1";
  // Without a slash there is no part to take, and the value stays empty; the whole name is not
  // used in its place.
  u.openvpn_config_file_url = "noslash";
  // Here the value stands alone. The url attribute is still written, but empty.
  u.openvpn_root_cert_value = "abc";
  // A query is not cut off: the value is c.crt?x=1&y=2, escaped in the document like the URL.
  u.openvpn_client_cert_url = "http://v/c.crt?x=1&y=2";
  u.openvpn_client_key_url = "/keys/k.key";
  u.openvpn_logging = "3";
  EXPECT_EQ(written(write_phone_settings, u),
            "<setting id=\"web_ui_enabled\" value=\"1\" />\n"
            "<setting id=\"login_password\" value=\"se&amp;cret\" />\n"
            "<setting id=\"accept_local_calls\" value=\"yes\" />\n"
            "<setting id=\"name_format\" value=\"{first}\" />\n"
            "<setting id=\"lan_port_mode\" value=\"auto\" />\n"
            "<setting id=\"pc_port_mode\" value=\"100full\" />\n"
            "<setting id=\"brightness\" value=\"0\" conflict=\"freeze\" />\n"
            "<setting id=\"contrast\" value=\"5\" conflict=\"freeze\" />\n"
            "<setting id=\"backlight_dim_level\" value=\"2\" conflict=\"freeze\" />\n"
            "<setting id=\"dim_backlight\" value=\"0\" conflict=\"freeze\" />\n"
            "<setting id=\"display_mc_notification\" value=\"0\" conflict=\"freeze\" />\n"
            "<setting id=\"idle_company_text\" value=\"R&amp;D &lt;Lab>\" />\n"
            "<setting id=\"small_clock\" value=\"1\" conflict=\"freeze\" />\n"
            "<setting id=\"handshake_timeout\" value=\"60\" />\n"
            "<setting id=\"allow_insecure_ssl\" value=\"1\" conflict=\"freeze\" />\n"
            "<setting id=\"locale\" value=\"de_DE\" conflict=\"freeze\" />\n"
            "<setting id=\"ringer_volume\" value=\"0\" conflict=\"freeze\" />\n"
            "<setting id=\"speaker_volume\" value=\"5\" conflict=\"freeze\" />\n"
            "<setting id=\"handset_volume\" value=\"6\" conflict=\"freeze\" />\n"
            "<setting id=\"headset_volume\" value=\"7\" conflict=\"freeze\" />\n"
            "<setting id=\"headset_sidetone_db\" value=\"3\" />\n"
            "<setting id=\"reset_call_volume\" value=\"1\" conflict=\"freeze\" />\n"
            "<setting id=\"headset_answer\" value=\"1\" conflict=\"freeze\" />\n"
            "<setting id=\"ring_headset_only\" value=\"1\" conflict=\"freeze\" />\n"
            "<setting id=\"call_waiting_tone\" value=\"0\" conflict=\"freeze\" />\n"
            "<setting id=\"ehs\" value=\"jabra\" />\n"
            "<setting id=\"8021x_passthrough\" value=\"1\" />\n"
            "<setting id=\"8021x_method\" value=\"EAP-TLS\" />\n"
            "<setting id=\"8021x_eapol_on_disconnect\" value=\"1\" />\n"
            "<setting id=\"8021x_identity\" value=\"phone\" />\n"
            "<setting id=\"8021x_anonymous_identity\" value=\"anon\" />\n"
            "<setting id=\"8021x_password\" value=\"pw\" />\n"
            "<setting id=\"8021x_client_cert\" url=\"https://certs/x/client.pem\" "
            "value=\"client.pem\" />\n"
            "<setting id=\"8021x_root_cert\" url=\"https://certs/root.pem\" value=\"ROOTDATA\" />\n"
            "<setting id=\"8021x_debug\" value=\"2\" />\n"
            "<setting id=\"network_default_enable_openvpn\" value=\"1\" />\n"
            "<setting id=\"openvpn_config_file\" url=\"noslash\" value=\"\" />\n"
            "<setting id=\"openvpn_root_cert\" url=\"\" value=\"abc\" />\n"
            "<setting id=\"openvpn_client_cert\" url=\"http://v/c.crt?x=1&amp;y=2\" "
            "value=\"c.crt?x=1&amp;y=2\" />\n"
            "<setting id=\"openvpn_client_key\" url=\"/keys/k.key\" value=\"k.key\" />\n"
            "<setting id=\"openvpn_logging\" value=\"3\" />\n");
}

TEST_F(document_frame, a_phone_that_names_its_own_file_gets_that_file_or_nothing) {
  // A NUL byte ends the text.
  const char own[] = "<config>own</config>\n\0tail";
  // The explicit length keeps the inner NUL and the word tail in the file and leaves out the
  // terminator of the literal. Building the string from the pointer alone would end at the first
  // NUL and test nothing.
  host_.folder().write("own.xml", std::string(own, sizeof own - 1));
  const ref<phone_user> alice = phone();
  alice->config_file = "own.xml";
  // The file's text is added after what out already holds. A document that is built replaces the
  // old content instead, as the next test shows.
  std::string out = "kept:";
  EXPECT_EQ(phone_user_get_config(*alice, out, directory(), "T46"), 0);
  EXPECT_EQ(out, "kept:<config>own</config>\n");

  // Not readable, or not a file: the phone must not take an empty answer for its configuration.
  for (const char* unreadable : {"missing.xml", "."}) {
    // missing.xml does not exist and . is the directory itself, so both ways of failing are
    // covered. Both return -1 and leave out untouched, so a caller can tell failure from an empty
    // configuration.
    alice->config_file = unreadable;
    out = "kept";
    EXPECT_EQ(phone_user_get_config(*alice, out, directory(), "T46"), -1) << unreadable;
    EXPECT_EQ(out, "kept");
  }
  EXPECT_TRUE(phone_user_file_exists(directory(), "own.xml"));
  EXPECT_FALSE(phone_user_file_exists(directory(), "missing.xml"));
}

TEST_F(document_frame, the_document_is_framed_and_lists_only_networks_that_exist) {
  // Nothing passes a queue flag here, so phone_user_get_config has to find it from the type of
  // this application. The queues entry checked at the end depends on that.
  application("queue", application_queue, phone_application_queue{});
  // Linked, because the phone knows its networks by name only. nowhere has no such object and is
  // dropped without making the call fail.
  const ref<phone_network> hq = network("hq", true);
  hq->alias = "HQ";
  hq->cidr = "10.0.0.0/8";
  const ref<phone_user> alice = phone();
  alice->networks = {"nowhere", "hq"};
  alice->applications = {"queue"};
  // This text must be gone afterwards; the check for the start of the document would fail if the
  // result were appended to it.
  std::string out = "stale";
  EXPECT_EQ(phone_user_get_config(*alice, out, directory(), "T46"), 0);
  EXPECT_TRUE(out.starts_with("<config>\n<keymap>\n")) << out;
  EXPECT_TRUE(out.ends_with("</config>\n")) << out;
  // The search spans the end of the keymap and the start of the application screen, so it fixes
  // the order of the three sections and proves that hq is the only network listed.
  EXPECT_NE(out.find("</keymap>\n<networks>\n"
                     "<network id=\"hq\" display_name=\"HQ\" cidr=\"10.0.0.0/8\" />\n"
                     "</networks>\n<appconfig id=\"appscreen\">\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<application id=\"queues\"/>\n"), std::string::npos);
}

TEST_F(document_frame, display_rules_join_the_contacts_application) {
  // The rules lie in the directory that is handed to phone_user_get_config, and the phone names
  // the file relative to it.
  host_.folder().write("rules.xml", "<display_rules><rule field=\"name\"/></display_rules>\n");
  const ref<phone_network> hq = network("hq", true);
  hq->registration_address = "pbx";
  const ref<phone_user> alice = phone();
  alice->networks = {"hq"};

  alice->contacts_display_rules = "rules.xml";
  std::string out;
  ASSERT_EQ(phone_user_get_config(*alice, out, directory(), "T46"), 0);
  // The XML declaration shows that the document was parsed and written out again, since a document
  // left as built starts directly with config.
  EXPECT_TRUE(out.starts_with("<?xml version=\"1.0\"?>\n<config>\n")) << out;
  const xml_document document(xmlReadMemory(out.data(), int(out.size()), nullptr, nullptr, 0));
  ASSERT_TRUE(document);
  const handle<xmlXPathContext, xmlXPathFreeContext> context(xmlXPathNewContext(document.get()));
  // The path demands that the rules be the last element within the contacts application, not
  // merely somewhere in the document. The phone has one network and so one such application, which
  // is why exactly one match is expected. Result, context and document are freed in that order,
  // the reverse of their declaration, as the first two refer to the document.
  const handle<xmlXPathObject, xmlXPathFreeObject> last(xmlXPathEvalExpression(
      BAD_CAST "//config/appconfig[@id='contacts']/*[last()]/rule[@field='name']", context.get()));
  // The node set can be null when nothing matches, so it is checked before its count is read.
  ASSERT_TRUE(last && last->nodesetval);
  EXPECT_EQ(last->nodesetval->nodeNr, 1) << out;

  // Missing rules still reformat the document; without a contacts application it stays as built.
  alice->contacts_display_rules = "missing.xml";
  ASSERT_EQ(phone_user_get_config(*alice, out, directory(), "T46"), 0);
  EXPECT_TRUE(out.starts_with("<?xml version=\"1.0\"?>\n<config>\n")) << out;
  EXPECT_EQ(out.find("display_rules"), std::string::npos);
  // The contacts application is written once per network, so a phone without networks has none.
  // The name of the rules file is still set, yet the text comes back without the XML declaration.
  alice->networks.clear();
  ASSERT_EQ(phone_user_get_config(*alice, out, directory(), "T46"), 0);
  EXPECT_TRUE(out.starts_with("<config>\n<keymap>\n")) << out;
}

}  // namespace
}  // namespace zorbel
