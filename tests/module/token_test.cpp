// Configuration tokens and last known addresses: only a token that this server made for a phone
// opens it, tokens outlive restarts and a new global pin, and an address moves to whoever last
// used its MAC or URI.
#include "users/phone_users/token.h"

#include <gtest/gtest.h>

#include <regex>

#include "module/lifecycle.h"
#include "module/res_zorbel_phone.h"
#include "tests/module/provisioning.h"

namespace zorbel {
namespace {

using namespace provisioning;

// Two addresses on one host that differ in port and transport. The tests pair them with the MACs
// of alice and bob: issue() makes a token and moves the phone's last address with it, opens()
// tries a token, and last_address() and record_of() show where the address has gone.
constexpr char uri_a[] = "pjsip:127.0.0.1:5071";
constexpr char uri_b[] = "pjsip:127.0.0.1:5072;transport=tcp";

class tokens : public provisioning_test {
 protected:
  // Issues a token to the phone, as a Token request of this session would.
  static std::string issue(const std::string& name, const std::string& mac,
                           const ref<phone_msg_session>& session, const std::string& uri) {
    // A missing phone is reported here and gives an empty token, so the caller goes on to a failed
    // check and not to a null dereference.
    const ref<phone_user> found = user(name);
    EXPECT_TRUE(found) << name;
    // Building the token also sets the phone's last MAC, URI and session, which the address tests
    // below rely on.
    return found ? phone_user_config_token_build(*found, mac, session->id, uri) : "";
  }
  static std::string opens(const std::string& token, const ref<phone_msg_session>& session,
                           const std::string& uri = uri_a) {
    // The MAC passed is alice's whatever the token says, so bob's token would be tried as if it
    // came from her phone.
    const ref<phone_user> found = phone_user_find_by_token(token, alice_mac, session->id, uri);
    return found ? found->name : "<none>";
  }

  static std::string last_address(const std::string& name) {
    const ref<phone_user> found = known_user(name);
    // One lock covers all three reads, so the parts belong to the same address. A phone without
    // one gives "||".
    const object_lock lock(*found);
    return found->last_mac + "|" + found->last_uri + "|" + found->last_session_id;
  }
  static bool inactive(const ref<phone_msg_session>& session) {
    const object_lock lock(*session);
    return session->inactive;
  }

  void rewrite_general(const std::string& general) {
    // Replaces the options of an earlier call and does not add to them. The file is written whole,
    // so the fixed settings are repeated, and phones_ comes last so that general_ still falls
    // under [general].
    general_ = general;
    host_.folder().write("res_zorbel_phone.conf",
                         std::string("[general]\npjsip_message_context = ") + phone_context +
                             "\nmessage_delay = 0\ntrust_certificate = " + host_.folder().path() +
                             "/trust.pem\n" + general_ + phones_);
  }
};

TEST_F(tokens, only_a_token_made_here_for_that_phone_opens_it) {
  const auto session = make_session(alice_mac, uri_a);
  ASSERT_TRUE(session);
  const std::string token = issue("alice", alice_mac, session, uri_a);
  std::smatch numbers;
  // The form is name, MAC and two decimal numbers without leading zeros; the forged tokens below
  // depart from it or from its values one way at a time.
  ASSERT_TRUE(std::regex_match(
      token, numbers, std::regex("alice/001565000001/(0|[1-9][0-9]{0,9})/(0|[1-9][0-9]{0,9})")))
      << token;
  // Ten digits could reach 9999999999, so the bound of 2147483648 needs a check of its own.
  for (const int part : {1, 2}) EXPECT_LT(std::stoull(numbers[part]), 1ull << 31);
  EXPECT_EQ(opens(token, session), "alice");
  // With every slash turned into a dash the token still opens, while a mixture of the two, as in
  // the forged list, does not.
  EXPECT_EQ(opens(std::regex_replace(token, std::regex("/"), "-"), session), "alice");

  const auto bob_session = make_session(bob_mac, uri_b);
  const std::string bob_token = issue("bob", bob_mac, bob_session, uri_b);
  // Index 4 is just past "bob/", so the slash found is the one after the MAC, and both numbers
  // remain with a slash before each.
  const std::string bob_numbers = bob_token.substr(bob_token.find('/', 4));
  const std::string first = numbers[1];
  const std::string second = numbers[2];
  // Flips the lowest bit, so 6 becomes 7 and 7 becomes 6. The number is sure to differ and stays
  // below the bound.
  const std::string plus_one = std::to_string(std::stoull(first) ^ 1);
  // Missing parts, invented or swapped numbers, a leading zero, text at the end, another case of
  // the name, another MAC and bob's numbers. All are tried in alice's own session and from her
  // URI, so that only the token's text can be the cause of a refusal.
  const std::string forged[] = {
      "alice/001565000001",
      "alice/001565000001/",
      "alice/",
      "alice",
      "alice/001565000001/0/0",
      "alice/001565000001/" + second + "/" + first,
      "alice/001565000001/" + plus_one + "/" + second,
      "alice/001565000001/0" + first + "/" + second,
      "alice/001565000001/" + first + "-" + second,
      token + "/1",
      token + "0",
      "Alice" + token.substr(5),
      "/001565000001/" + first + "/" + second,
      "alice/001565000002/" + first + "/" + second,
      "alice" + bob_numbers,
      "alice/001565000001" + bob_numbers,
      "",
  };
  for (const std::string& each : forged) EXPECT_EQ(opens(each, session), "<none>") << each;

  // A phone that was never heard from has no last MAC, and still no token without numbers.
  ASSERT_TRUE(user("bob"));
  for (const char* each : {"carol/", "bob/001565000002", "bob//1/2"}) {
    EXPECT_EQ(opens(each, session), "<none>") << each;
  }
  // Tokens differ from phone to phone.
  EXPECT_NE(bob_token.substr(bob_token.find('/', 4)), token.substr(token.find('/', 6)));
}

TEST_F(tokens, tokens_outlive_a_restart_and_a_new_global_pin_but_not_a_new_pass_phrase) {
  rewrite_general("globalpin = 1234\n");
  restart();
  const auto session = make_session(alice_mac, uri_a);
  // Marking the session writes its record, which the restart below needs to bring it back.
  phone_msg_session_mark_authenticated(session.get(), uri_a);
  const std::string token = issue("alice", alice_mac, session, uri_a);

  rewrite_general("globalpin = 5678\n");
  restart();
  // The variable still refers to the object from before the restart, so the new one is looked up
  // by its id.
  const std::string id = session->id;
  const auto restored = phone_msg_session_find(id);
  ASSERT_TRUE(restored) << "the session came back from the store";
  EXPECT_FALSE(inactive(restored)) << "the phone's record made it active again";
  EXPECT_EQ(opens(token, restored), "alice");

  // This drops the global pin as well, but the step before has shown that a changed pin does not
  // matter, which leaves the pass phrase as the cause.
  rewrite_general("session_store_passphrase = another pass phrase altogether\n");
  restart();
  // Only the id is taken from the old object, so it does not matter that the layer has been
  // restarted since.
  EXPECT_EQ(opens(token, session), "<none>");
}

TEST_F(tokens, an_address_moves_to_whoever_last_used_its_mac_or_uri) {
  const auto first = make_session(alice_mac, uri_a);
  issue("alice", alice_mac, first, uri_a);
  // The record is already there when the token is returned, with the same three parts as the
  // address in memory.
  EXPECT_EQ(record_of("alice"),
            "last_mac=001565000001;last_uri=pjsip:127.0.0.1:5071;last_session_id=" + first->id);
  {
    const object_lock lock(*first);
    EXPECT_TRUE(first->authenticated);
    EXPECT_EQ(first->response_uri, uri_a);
  }

  // bob's phone comes with alice's MAC: alice's address is orphaned, her session ends.
  const auto second = make_session(alice_mac, uri_b);
  // The URI and the session are new and only the MAC agrees, which is enough to take the address
  // from alice.
  issue("bob", alice_mac, second, uri_b);
  EXPECT_EQ(last_address("alice"), "||");
  EXPECT_EQ(record_of("alice"), "<none>");
  EXPECT_TRUE(inactive(first));
  ASSERT_TRUE(phone_user_for_last_token_mac("001565000001"));
  EXPECT_EQ(phone_user_for_last_token_mac("001565000001")->name, "bob");

  // alice now comes from bob's URI on another session: bob's address there is stale.
  const auto third = make_session("00156500AAAA", uri_b);
  // Now the MAC is new and only the URI agrees, the other half of the rule.
  issue("alice", "00156500AAAA", third, uri_b);
  EXPECT_EQ(last_address("bob"), "||");
  EXPECT_EQ(record_of("bob"), "<none>");
  EXPECT_TRUE(inactive(second));
  EXPECT_EQ(last_address("alice"), "00156500AAAA|" + std::string(uri_b) + "|" + third->id);

  // The same place with another MAC: the old one is told to reconfigure first.
  outbox::clear();
  // Session and URI stay and only the MAC changes. The outbox was cleared just before, so the one
  // message expected below comes from this call.
  issue("alice", "00156500BBBB", third, uri_b);
  const auto sent = outbox::wait_for(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(var(sent[0], header::event_name), "zorbel.config.update");
  EXPECT_EQ(var(sent[0], header::session), third->id);
  EXPECT_EQ(last_address("alice"), "00156500BBBB|" + std::string(uri_b) + "|" + third->id);
  // Lookups by MAC follow the move: the old one finds nobody. The next line finds the new one in
  // lower case although it was stored in capitals.
  EXPECT_FALSE(phone_user_for_last_token_mac("00156500aaaa"));
  EXPECT_EQ(phone_user_for_last_token_mac("00156500bbbb")->name, "alice");
}

TEST_F(tokens, the_companion_moves_an_address_only_across_hosts_or_transports) {
  const auto session = make_session(alice_mac, uri_a);
  issue("alice", alice_mac, session, uri_a);
  const std::string kept = record_of("alice");
  // The order of the rows matters, as each starts from the address the row before has left. The
  // first two name the stored host and transport in another form, so uri_a stays word for word.
  // The third changes only the transport and the fourth only the host.
  const struct {
    const char* uri;
    const char* stored;
  } cases[] = {
      {"sip:alice@127.0.0.1:5071;ob", uri_a},
      {"PJSIP:127.0.0.1:5071;transport=UDP", uri_a},
      {"pjsip:127.0.0.1:5071;transport=tcp", "pjsip:127.0.0.1:5071;transport=tcp"},
      {"pjsip:127.0.0.2:5071;transport=tcp", "pjsip:127.0.0.2:5071;transport=tcp"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.uri);
    // The null MAC and session leave those two parts as they were, which the comparison below
    // checks.
    phone_user_token_set_last_info(user("alice").get(), each.uri, nullptr, nullptr);
    EXPECT_EQ(last_address("alice"),
              std::string(alice_mac) + "|" + each.stored + "|" + session->id);
    if (std::string(each.stored) == uri_a) {
      EXPECT_EQ(record_of("alice"), kept);
    } else {
      EXPECT_EQ(record_of("alice"), "last_mac=001565000001;last_uri=" + std::string(each.stored) +
                                        ";last_session_id=" + session->id);
    }
  }
}

TEST_F(tokens, a_token_request_names_its_phone_and_checks_its_credentials) {
  // A username may be a line, its extension or the phone's name, and it goes before the MAC. An
  // unknown one is not rescued by a known MAC: nobody with bob's MAC gives no phone. With an empty
  // username the MAC decides, and one written with colons is not found.
  const struct {
    const char* username;
    const char* mac;
    const char* named;
  } names[] = {
      {"alice_line", "", "alice"},
      {"201", "", "alice"},
      {"ALICE_LINE", bob_mac, "alice"},
      {"", bob_mac, "bob"},
      {"", "001565000001", "alice"},
      {"bob", "", "bob"},
      {"nobody", bob_mac, "<none>"},
      {"", "00:15:65:00:00:01", "<none>"},
      {"", "", "<none>"},
  };
  for (const auto& each : names) {
    EXPECT_EQ(phone_username_for_token(each.username, each.mac).value_or("<none>"), each.named)
        << each.username << " " << each.mac;
  }

  const auto named = [](const ref<phone_user>& found) { return found ? found->name : "<none>"; };
  EXPECT_EQ(named(phone_user_find_authenticated("alice", "1111")), "alice");
  EXPECT_EQ(named(phone_user_find_authenticated("alice", "111")), "<none>");
  EXPECT_EQ(named(phone_user_find_authenticated("alice", "")), "<none>");
  EXPECT_EQ(named(phone_user_find_w_mac("alice", "001565000001")), "alice");
  EXPECT_EQ(named(phone_user_find_w_mac("alice", bob_mac)), "<none>");
  EXPECT_EQ(named(phone_user_find_w_grouppin("alice", "SALES")), "alice");
  EXPECT_EQ(named(phone_user_find_w_grouppin("bob", "")), "<none>") << "an empty group pin";
  EXPECT_EQ(named(phone_user_find_authenticated_w_mac("alice", "1111", alice_mac)), "alice");
  // The right PIN is not enough: an empty MAC is refused, not passed over.
  EXPECT_EQ(named(phone_user_find_authenticated_w_mac("alice", "1111", "")), "<none>");

  // A reload that gives the line another extension is seen at once.
  phones_ = std::regex_replace(phones_, std::regex("exten = 201"), "exten = 301");
  // Writes the changed phones_ to the file; until then the new extension stands only in memory.
  rewrite_general("");
  ASSERT_EQ(reload(), 0);
  EXPECT_EQ(phone_username_for_token("301", "").value_or("<none>"), "alice");
  // The old extension must be gone too, so that no stale entry leads to alice.
  EXPECT_EQ(phone_username_for_token("201", "").value_or("<none>"), "<none>");
}

}  // namespace
}  // namespace zorbel
