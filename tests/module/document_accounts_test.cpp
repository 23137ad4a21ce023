// The end of the configuration document: the parking and voicemail applications of an internal
// primary line, the accounts of the phone's lines on each of its networks, and the smart BLF lists.
// Expected texts are written out by hand from what a phone reads.
#include <gtest/gtest.h>

#include <functional>

#include "halvoran/pbx.h"
#include "halvoran/presence.h"
#include "tests/module/phone_users.h"
#include "users/phone_users/application.h"
#include "users/phone_users/document/document.h"
#include "users/phone_users/network.h"

namespace zorbel {
namespace {

// Builds lines, networks and phones directly in the containers and runs one writing step of the
// document at a time, so that an expected text covers that step alone.
class document_accounts : public testing_users::phone_users_test {
 protected:
  // The reference that phone_line_create() returns is adopted, not counted again. The fill
  // function runs before the line is linked, so the container never holds a half-filled line;
  // without one the line keeps its defaults.
  static ref<phone_line> add_line(const char* name, bool external,
                                  const std::function<void(phone_line&)>& fill = {}) {
    auto made = ref<phone_line>::adopt(phone_line_create(name, external));
    if (fill) fill(*made);
    phone_line_link(made.get());
    return made;
  }

  static ref<phone_network> add_network(const char* name,
                                        const std::function<void(phone_network&)>& fill) {
    auto made = phone_network_create(name);
    fill(*made);
    phone_networks_container().link(*made);
    return made;
  }

  // A phone with these slots, linked.
  static ref<phone_user> add_user(const char* name, std::vector<phone_line_slot> slots) {
    auto made = phone_user_create(name);
    // Slots keep their position, including empty ones, so a test can leave gaps before a line.
    // There must not be more of them than the phone has places.
    for (size_t index = 0; index < slots.size(); ++index) made->lines[index] = slots[index];
    phone_user_link(*made);
    return made;
  }

  // What one of the steps writes for the phone on these networks, as a build does it.
  static std::string written(void (*step)(document_build&), phone_user& user,
                             std::vector<ref<phone_network>> networks,
                             const std::string& server_uuid = "") {
    std::string out;
    // The phone stays locked from the lookup of its primary line to the end of the step, so both
    // see the same state. The build writes into the local string by reference, and the text is
    // returned after the step.
    const object_lock lock(user);
    document_build build{.user = user,
                         .out = out,
                         .server_uuid = server_uuid,
                         .primary = phone_user_get_primary_line(user),
                         .networks = std::move(networks)};
    step(build);
    return out;
  }

  static hlv_presence presence_of(const std::string& line_name) {
    // The host allocates both texts for the caller, who has to free them. They start as null, so
    // freeing is also right if nothing was filled in.
    char* subtype = nullptr;
    char* message = nullptr;
    const hlv_presence state =
        hlv_presence_state(("CustomPresence:" + line_name).c_str(), &subtype, &message);
    free(subtype);
    free(message);
    return state;
  }
};

// The line is the outer order and the network the inner one: two lines times two networks give 100
// on office and home, then ext1 on office and home. The index counts lines that exist, so ext1 in
// the third slot gets 1, as ghost is skipped. The ampersand and the angle brackets in the values
// are there to be escaped.
TEST_F(document_accounts, two_lines_on_two_networks_give_four_accounts_in_line_order) {
  add_line("100", false, [](phone_line& line) {
    line.secret = "a&b";
    line.callerid = "Ann <100>";
    line.mailbox = "100@default";
    line.first_name = "Ann";
    line.last_name = "Lee";
    line.digit_map = "[2-9]xx";
    line.line_label = "Front";
    line.reregistration_timeout = 300;
    line.media_encryption = "srtp";
  });
  add_line("ext1", true, [](phone_line& line) {
    line.secret = "s3";
    line.server_address = "sip.example";
    line.server_port = "5070";
    line.transport = transport_tls;
    line.secondary_server_address = "sip2.example";
    line.secondary_server_port = "5071";
    line.secondary_server_transport = transport_tcp;
    line.outboundproxy_address = "proxy.example";
    line.no_register = true;
    line.voicemail_uri = "sip:vm@example?a=1&b=2";
    line.registration_retry_interval = 30;
    line.registration_max_retries = 5;
    line.plar_number = "911";
  });
  // With an alternate address this network gives its accounts a second host entry. The other
  // network has none and also sets no transport, which comes out as udp.
  const auto office = add_network("office", [](phone_network& network) {
    network.registration_address = "pbx.office";
    network.registration_port = "5060";
    network.alternate_registration_address = "pbx2.office";
    network.alternate_registration_port = "5062";
    network.transport = transport_tcp;
    network.alternate_transport = transport_tls;
  });
  const auto home = add_network("home", [](phone_network& network) {
    network.registration_address = "pbx.home";
    network.registration_port = "5080";
  });
  // A slot without a line takes no index.
  const auto user = add_user("ann", {{"100", false}, {"ghost", false}, {"ext1", true}});
  // These settings belong to the phone but reach only the accounts of its internal line: there the
  // extension is 700, while the external line gets an empty one and no permissions. Transfer type
  // 2 is written as a blind transfer value of 1.
  user->parking_exten = "700";
  user->parking_transfer_type = 2;
  user->send_to_vm = 0;
  user->record_own_calls = 1;

  const auto internal = [](const std::string& network, const std::string& server,
                           const std::string& host) {
    return "<account \nserver_uuid=\"uuid-1\" network_id=\"" + network +
           "\"\nindex=\"0\"\nvisual_voicemail=\"1\"\naccount_id=\"100\"\nusername=\"100\"\n"
           "password=\"a&amp;b\"\npasscode=\"a&amp;b\"\ncaller_id=\"Ann &lt;100&gt;\"\n"
           "number=\"100\"\nserver=\"" +
           server +
           "\"\ndial_plan=\"[2-9]xx\"\ndisplay=\"100\"\nfirst_name=\"Ann\"\nlast_name=\"Lee\"\n"
           "title=\"\"\nstatus=\"1\"\ntype=\"sip\"\ntype_display=\"SIP Extension\"\n"
           "location=\"\"\nauthname=\"100\"\nline_label=\"Front\"\n"
           "subscription_extension=\"auto_hint_100\"\nplar_number=\"\"\nregister=\"1\">\n" +
           host +
           "<setting id=\"parking_lot_extension\" value=\"700\" />\n"
           "<setting id=\"parking_lot_enable_blind_transfer\" value=\"1\" />\n"
           "<permission id=\"use_voicemail\" value=\"1\" />\n"
           "<permission id=\"send_to_voicemail\" value=\"0\" />\n"
           "<permission id=\"record_own_calls\" value=\"1\" />\n</account>\n";
  };
  // An external account takes its hosts from the line and not from the network, so the two texts
  // differ in network_id alone. Retry interval 30 and limit 5 appear on both hosts, the proxy
  // without a port gets 5060, and no_register turns into register="0".
  const auto external = [](const std::string& network) {
    return "<account \nnetwork_id=\"" + network +
           "\"\nindex=\"1\"\nvisual_voicemail=\"0\"\nvoicemail=\"sip:vm@example?a=1&amp;b=2\"\n"
           "username=\"ext1\"\nauthname=\"ext1\"\ncaller_id=\"\"\nline_label=\"ext1\"\n"
           "password=\"s3\"\npasscode=\"s3\"\nnumber=\"ext1\"\ndial_plan=\"\"\n"
           "display=\"ext1\"\nfirst_name=\"\"\nlast_name=\"\"\ntitle=\"\"\nstatus=\"1\"\n"
           "type=\"sip | external\"\ntype_display=\"SIP Extension\"\nlocation=\"\"\n"
           "outbound_proxy=\"proxy.example\"\noutbound_port=\"5060\"\n"
           "register=\"0\" plar_number=\"911\"\n>\n"
           "<host_primary server=\"sip.example\" port=\"5070\" transport=\"tls\" retry=\"30\" "
           "num_retries=\"5\" />\n"
           "<host_alternate server=\"sip2.example\" port=\"5071\" transport=\"tcp\" retry=\"30\" "
           "num_retries=\"5\" />\n"
           "<setting id=\"parking_lot_extension\" value=\"\" />\n</account>\n";
  };
  EXPECT_EQ(written(write_accounts, *user, {office, home}, "uuid-1"),
            "<accounts>\n" +
                internal("office", "pbx.office",
                         "<host_primary server=\"pbx.office\" port=\"5060\" transport=\"tcp\" "
                         "media_encryption=\"srtp\" reregister=\"300\" />\n"
                         "<host_alternate server=\"pbx2.office\" port=\"5062\" transport=\"tls\" "
                         "reregister=\"300\" />\n") +
                internal("home", "pbx.home",
                         "<host_primary server=\"pbx.home\" port=\"5080\" transport=\"udp\" "
                         "media_encryption=\"srtp\" reregister=\"300\" />\n") +
                external("office") + external("home") + "</accounts>\n");
}

// The only real line sits in the fourth slot, after an unknown name and two empty slots, and still
// gets index 0. Its voicemail_uri turns visual voicemail off although a mailbox is set, and its
// own tls wins over the network's tcp. No server_uuid is given, so that attribute is left out.
TEST_F(document_accounts, the_first_line_found_is_index_zero_and_owns_visual_voicemail) {
  const std::string long_secret(300, 's');
  add_line("103", false, [&](phone_line& line) {
    line.secret = long_secret;
    line.voicemail_uri = "sip:vm@pbx";
    line.mailbox = "103@default";
    line.transport = transport_tls;
    line.authname = "auth103";
  });
  const auto lan = add_network("lan", [](phone_network& network) {
    network.registration_address = "pbx.lan";
    network.registration_port = "5060";
    network.transport = transport_tcp;
  });
  const auto user = add_user("bob", {{"nothing", false}, {}, {}, {"103", false}});
  user->send_to_vm = 1;

  // The secret of 300 characters is expected cut to 255, in the password and in the passcode
  // alike.
  const std::string secret(255, 's');
  EXPECT_EQ(written(write_accounts, *user, {lan}),
            "<accounts>\n<account \nnetwork_id=\"lan\"\nindex=\"0\"\nvisual_voicemail=\"0\"\n"
            "voicemail=\"sip:vm@pbx\"\naccount_id=\"103\"\nusername=\"103\"\npassword=\"" +
                secret + "\"\npasscode=\"" + secret +
                "\"\ncaller_id=\"\"\nnumber=\"103\"\nserver=\"pbx.lan\"\ndial_plan=\"\"\n"
                "display=\"103\"\nfirst_name=\"\"\nlast_name=\"\"\ntitle=\"\"\nstatus=\"1\"\n"
                "type=\"sip\"\ntype_display=\"SIP Extension\"\nlocation=\"\"\n"
                "authname=\"auth103\"\nline_label=\"103\"\n"
                "subscription_extension=\"auto_hint_103\"\nplar_number=\"\"\nregister=\"1\">\n"
                "<host_primary server=\"pbx.lan\" port=\"5060\" transport=\"tls\" />\n"
                "<permission id=\"use_voicemail\" value=\"1\" />\n"
                "<permission id=\"send_to_voicemail\" value=\"1\" />\n"
                "<permission id=\"record_own_calls\" value=\"0\" />\n</account>\n</accounts>\n");
  // Without a primary line there are no parking or voicemail applications, nor their events.
  EXPECT_EQ(written(write_parking_and_voicemail, *user, {lan}), "");
}

// Writing the accounts has a side effect on the host: a line whose presence is not set becomes
// available. A presence that is already there, like the away of 301, must survive, or each new
// document would undo what the user chose.
TEST_F(document_accounts, an_internal_account_starts_its_line_available_once_the_host_has_none) {
  // Lines made as external ones have no presence; held in an internal slot they get one.
  add_line("300", true);
  add_line("301", true);
  pbx_builtin_setvar_helper(nullptr, "PRESENCE_STATE(CustomPresence:301)", "away,,lunch");
  const auto lan = add_network("lan", [](phone_network&) {});
  const auto user = add_user("carl", {{"300", false}, {"301", false}});
  // Checked beforehand, because the test would prove nothing if making or linking the line had
  // already set a presence.
  ASSERT_EQ(presence_of("300"), HLV_PRESENCE_NOT_SET);

  // The text is dropped on purpose; what counts is the presence that the step leaves in the host.
  written(write_accounts, *user, {lan});
  EXPECT_EQ(presence_of("300"), HLV_PRESENCE_AVAILABLE);
  EXPECT_EQ(presence_of("301"), HLV_PRESENCE_AWAY);
}

// Both applications carry the same account: account_id is the line, username the phone, and the
// password is the phone's PIN, with "1&2" escaped. The server address is built from the network's
// registration address. An external primary line gives no output at all.
TEST_F(document_accounts, parking_and_voicemail_follow_the_primary_line_on_every_network) {
  const char* const account =
      "<account server_uuid=\"u\" account_id=\"100\" username=\"ann\" password=\"1&amp;2\" "
      "appserver=\"zasp://pbx.a/json\" apiformat=\"json\" />\n";
  const std::string parking = std::string("<appconfig id=\"parking\" network_id=\"a\">\n") +
                              account + "<auto_start />\n</appconfig>\n";
  const std::string voicemail =
      std::string("<appconfig id=\"voicemail\" network_id=\"a\">\n") + account;
  // With parking shown both events are written, even in the cases that get no voicemail
  // application. Without parking the voicemail event stands alone.
  const std::string both_events =
      "<events><event id=\"zorbel.incomingCall.voicemail\" action=\"app\" />"
      "<event id=\"zorbel.parkingLot.parked\" action=\"app\" /></events>\n";
  const std::string voicemail_event =
      "<events><event id=\"zorbel.incomingCall.voicemail\" action=\"app\" /></events>\n";
  // A table of a few cases, its fields in the order in which a case reads.
  // NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
  const struct {
    const char* label;
    bool external_line;
    int show_call_parking;
    const char* mailbox;
    const char* voicemail_uri;
    bool require_password;
    std::string expected;
  } cases[] = {
      {"all of it", false, 1, "100@default", "", true,
       parking + voicemail + "<settings require_password=\"1\"/>\n</appconfig>\n" + both_events},
      {"no password asked", false, 1, "100@default", "", false,
       parking + voicemail + "</appconfig>\n" + both_events},
      {"no parking", false, 0, "100@default", "", false,
       voicemail + "</appconfig>\n" + voicemail_event},
      {"voicemail elsewhere", false, 1, "100@default", "sip:vm@pbx", true, parking + both_events},
      {"no mailbox", false, 1, "", "", true, parking + both_events},
      {"an external line", true, 1, "100@default", "", true, ""},
  };
  const auto network =
      add_network("a", [](phone_network& each) { each.registration_address = "pbx.a"; });
  // Made and linked once for the whole table. The phone refers to it by the name vm, so each case
  // only has to replace its settings.
  auto application = phone_application_create("vm");
  application->type = application_voicemail;
  phone_applications_container().link(*application);
  for (const auto& each : cases) {
    SCOPED_TRACE(each.label);
    if (const auto old = line("100")) phone_line_unlink(old.get());
    add_line("100", each.external_line, [&](phone_line& made) {
      made.mailbox = each.mailbox;
      made.voicemail_uri = each.voicemail_uri;
    });
    application->settings = phone_application_voicemail{.require_password = each.require_password};
    const auto user = add_user("ann", {{"100", false}});
    user->pin = "1&2";
    user->show_call_parking = each.show_call_parking;
    user->applications = {"vm"};
    EXPECT_EQ(written(write_parking_and_voicemail, *user, {network}, "u"), each.expected);
    // Removes this case's phone, so that the next one can link another ann.
    phone_user_unlink(*user);
  }
}

TEST_F(document_accounts, smart_blf_lists_come_only_from_networks_with_a_prefix) {
  const auto with_prefix =
      add_network("a", [](phone_network& network) { network.file_url_prefix = "http://files.a/"; });
  const auto without = add_network("b", [](phone_network&) {});
  const struct {
    const char* blf_items;
    std::string expected;
  } cases[] = {
      {"", "<smart_blf>\n</smart_blf>\n"},
      {"blf.xml",
       "<smart_blf>\n<blf_items url=\"http://files.a/blf.xml\" network_id=\"a\"/>\n"
       "</smart_blf>\n"},
      {"https://elsewhere/blf.xml?a=1&b=2",
       "<smart_blf>\n<blf_items url=\"https://elsewhere/blf.xml?a=1&amp;b=2\" network_id=\"a\"/>\n"
       "</smart_blf>\n"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.blf_items);
    // No lines are needed, as the list depends on the phone's blf_items and the networks. With
    // blf_items empty the surrounding element is still written, with nothing in it.
    const auto user = add_user("dora", {});
    user->blf_items = each.blf_items;
    EXPECT_EQ(written(write_smart_blf, *user, {with_prefix, without}), each.expected);
    phone_user_unlink(*user);
  }
}

}  // namespace
}  // namespace zorbel
