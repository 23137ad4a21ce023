// Phone sessions: their ids, the certificate check, the common pass, the requirements told to
// phones, and pruning on the host's clock.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>

#include "halvoran/utils.h"
#include "host/clock.h"
#include "module/phone_message/outgoing.h"
#include "tests/module/message_layer.h"

namespace zorbel {
namespace {

using testing_layer::base64_decoded;

using testing_layer::new_session;

// The id rule, written out again: h = h * 33 XOR byte from 5381, low 31 bits.
int id_hash(const std::string& text) {
  // The product wraps modulo 2^32, which unsigned arithmetic defines. Bytes are read as unsigned
  // char, since a negative char would be sign-extended and flip the upper bits. For "1": 5381 * 33
  // = 177573, XOR 49 gives 177556.
  uint32_t h = 5381;
  for (const unsigned char byte : text) h = (h * 33) ^ byte;
  // Clearing the top bit keeps the result from turning negative, so its decimal form has no minus
  // sign and the id stays all digits.
  return static_cast<int>(h & 0x7fffffff);
}

class sessions : public testing_layer::message_layer {};

TEST_F(sessions, generated_ids_follow_the_rule_and_differ_within_a_second) {
  const auto first = new_session("");
  const auto second = new_session("");
  ASSERT_TRUE(first && second);
  for (const auto& session : {first, second}) {
    // The seed is the creation second in decimal followed by the contact. Sessions with the same
    // second and contact share this hash, so only the start of the id is compared, and the digits
    // after it have to tell such sessions apart.
    const std::string seed = std::to_string(session->created) + session->contact;
    EXPECT_TRUE(session->id.starts_with(std::to_string(id_hash(seed)))) << session->id;
    EXPECT_TRUE(std::regex_match(session->id, std::regex("[0-9]+")));
  }
  EXPECT_NE(first->id, second->id);
  EXPECT_TRUE(first->mac.empty());
}

TEST_F(sessions, a_given_id_keeps_127_characters_and_is_found_ignoring_case) {
  // 200 characters, of which 127 are kept: "Ab" and 125 of the x.
  const std::string id = "Ab" + std::string(198, 'x');
  const auto made = phone_msg_session_alloc({.contact = "sip:p@10.0.0.5",
                                             .client_cert = rig::shared_phone().pem(),
                                             .id = id,
                                             .user_agent = ""});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->id, id.substr(0, 127));
  EXPECT_EQ(phone_msg_session_find("aB" + std::string(125, 'X')), made);
  // The uncut id finds the session too, so a phone that goes on sending its long id is still
  // recognized. The line after it shows that a mere beginning of the id does not match.
  EXPECT_EQ(phone_msg_session_find(id), made);
  EXPECT_FALSE(phone_msg_session_find("ab"));
}

TEST_F(sessions, only_a_current_certificate_of_the_trusted_authority_makes_a_session) {
  const rig::authority stranger("Another Authority");
  const std::string good = rig::shared_phone().pem();
  const std::string mac = "00:11:22:33:44:55";
  // The user agent is a plain pointer so that a row can tell a missing one (null, refused) from an
  // empty one (accepted). Each refused row departs from the accepted first row in one field, so a
  // wrong result points at one check.
  const struct {
    const char* what;
    std::string pem;
    std::string mac;
    const char* user_agent;
    bool made;
  } cases[] = {
      {"a phone of the authority", good, mac, "Zorbel T42", true},
      {"an empty user agent", good, mac, "", true},
      {"no user agent", good, mac, nullptr, false},
      {"no certificate", "", mac, "Zorbel T42", false},
      {"no PEM text", "not a certificate", mac, "Zorbel T42", false},
      {"another authority's phone", stranger.issue("phone").pem(), mac, "Zorbel T42", false},
      {"an expired certificate", rig::shared_authority().issue("old", 2048, {-7200, -3600}).pem(),
       mac, "Zorbel T42", false},
      {"a MAC that would rewrite its record", good, ";auth_flags=0", "Zorbel T42", false},
      {"a MAC with a line break", good, "00:11\n", "Zorbel T42", false},
  };
  for (const auto& each : cases) {
    const auto session = phone_msg_session_alloc({.mac = each.mac,
                                                  .contact = "sip:p@10.0.0.5",
                                                  .client_cert = each.pem,
                                                  .user_agent = each.user_agent});
    EXPECT_EQ(static_cast<bool>(session), each.made) << each.what;
    if (session) {
      // A session that was made must also be registered under its id, not just returned.
      EXPECT_EQ(phone_msg_session_find(session->id), session) << each.what;
    }
  }
}

TEST_F(sessions, without_a_trust_certificate_no_session_is_made) {
  // The phone's certificate is still good here; with nothing to check it against, the session is
  // refused.
  phone_message_set_cert("");
  EXPECT_FALSE(new_session());
}

// A trust file as the crypto library's tool writes it with its text form first: well over 2047
// bytes, the certificate at the end.
class sessions_with_described_trust : public sessions {
 protected:
  // Runs after the base has made host_ and before SetUp. The loop stops once the text has 2100
  // bytes, so the certificate starts beyond byte 2047 and a reader that stops there would miss it.
  sessions_with_described_trust() {
    std::string description = "Certificate:\n";
    while (description.size() < 2100) description += "    Described: a line of the text form\n";
    host_.folder().write("var/trust.pem", description + rig::shared_authority().pem());
  }
};

TEST_F(sessions_with_described_trust, the_whole_trust_file_is_read) { EXPECT_TRUE(new_session()); }

TEST_F(sessions, the_common_pass_reaches_the_phone_encrypted_to_its_key) {
  // 4096 bits is the largest key that gets a pass; the next test takes one just above it.
  const rig::credential big = rig::shared_authority().issue("big phone", 4096);
  for (const rig::credential* phone : {&rig::shared_phone(), &big}) {
    const auto session = new_session("", phone->pem());
    ASSERT_TRUE(session);
    phone_msg_outgoing answer;
    ASSERT_EQ(phone_msg_set_common_password(&answer, *session), 0);
    EXPECT_EQ(session->crypto.common_pass.size(), 40u);
    // The answer holds the pass in base64, encrypted to the key in the phone's certificate, so
    // only the phone's private key gives back what the session stores.
    EXPECT_EQ(phone->decrypt(base64_decoded(answer.password)), session->crypto.common_pass);
  }
}

TEST_F(sessions, a_key_above_4096_bits_gets_no_common_pass) {
  // 4104 bits is one byte more than 4096, 513 bytes against 512. The session itself is still made:
  // the limit applies when the pass is encrypted, and the answer's password then stays empty.
  const rig::credential huge = rig::shared_authority().issue("huge phone", 4104);
  const auto session = new_session("", huge.pem());
  ASSERT_TRUE(session);
  phone_msg_outgoing answer;
  EXPECT_EQ(phone_msg_set_common_password(&answer, *session), -1);
  EXPECT_TRUE(answer.password.empty());
}

TEST(auth_requirements, words_for_the_flags) {
  // The flags are bits. 0xb is 0x8, 0x2 and 0x1, which give mac, pass and user; 0xf adds 0x4 and
  // with it configpass. With no bits set the token still asks for "user". The user list needs 0x1,
  // or it is "disabled"; 0x10 beside it changes "none" to "configpass".
  const struct {
    unsigned flags;
    const char* token;
    const char* userlist;
  } cases[] = {
      {0x1, "user", "none"},     {0xb, "mac,user,pass", "none"},
      {0x8, "mac", "disabled"},  {0x11, "user", "configpass"},
      {0x0, "user", "disabled"}, {0xf, "mac,user,pass,configpass", "none"},
  };
  for (const auto& each : cases) {
    phone_msg_outgoing answer;
    phone_msg_set_auth_requirements(answer, each.flags);
    EXPECT_EQ(answer.token_auth_requirements, each.token) << each.flags;
    EXPECT_EQ(answer.userlist_auth_requirements, each.userlist) << each.flags;
  }
}

TEST_F(sessions, new_sessions_copy_the_flags_of_the_settings_at_their_creation) {
  const auto before = new_session("");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->auth_flags, 0x1u);
  host_.folder().write("res_zorbel_phone.conf",
                       "[general]\nconfig_auth = mac_pin\ntrust_certificate = trust.pem\n");
  // The settings are loaded before the message layer is reloaded, so that the reload works from
  // the new values.
  ASSERT_EQ(load_phone_config(), 0);
  ASSERT_EQ(phone_msg_reload(), 0);
  const auto after = new_session("");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->auth_flags, 0xbu);
  // The reload does not reach back: a session made earlier keeps 0x1, and the new flags 0xb apply
  // only to sessions made afterwards.
  EXPECT_EQ(before->auth_flags, 0x1u);
}

TEST_F(sessions, pruning_ends_idle_sessions_by_their_state) {
  const auto active = new_session("00:00:00:00:00:01");
  const auto inactive = new_session("00:00:00:00:00:02");
  const auto unauthenticated = new_session("00:00:00:00:00:03");
  ASSERT_TRUE(active && inactive && unauthenticated);
  // The third session is left as it was made, so the test has one session in each state:
  // authenticated, authenticated but inactive, and not authenticated.
  phone_msg_session_mark_authenticated(active.get(), "");
  phone_msg_session_mark_authenticated(inactive.get(), "");
  phone_msg_session_mark_inactive(inactive.get());

  // Compares the object and not just whether something was found. The references held by the test
  // keep a pruned session readable, so its id and MAC can still be looked up.
  const auto still_there = [](const ref<phone_msg_session>& session) {
    return phone_msg_session_find(session->id) == session;
  };
  // Moves the host's clock without sleeping and prunes at the new time. The steps add up, since
  // the clock is not set back between them.
  const auto idle_for = [](int seconds) {
    halvoran::clock_advance(std::chrono::seconds(seconds));
    prune_inactive(hlv_tvnow().tv_sec);
  };
  // The limits are met exactly: the inactive session is there at 59 seconds and gone at 60, the
  // unauthenticated one is there at 60 + 59 = 119 and gone at 120. The active one outlasts 3720.
  idle_for(59);
  EXPECT_TRUE(still_there(inactive));
  idle_for(1);
  EXPECT_FALSE(still_there(inactive));
  EXPECT_TRUE(phone_msg_sessions_with_mac(inactive->mac).empty());
  idle_for(59);
  EXPECT_TRUE(still_there(unauthenticated));
  idle_for(1);
  EXPECT_FALSE(still_there(unauthenticated));
  idle_for(3600);
  EXPECT_TRUE(still_there(active));
}

TEST_F(sessions, an_ended_session_leaves_the_lookups) {
  const auto session = new_session("AA:BB:CC:DD:EE:FF");
  ASSERT_TRUE(session);
  // The lookup by MAC ignores case: the session was made with capitals.
  ASSERT_EQ(phone_msg_sessions_with_mac("aa:bb:cc:dd:ee:ff"),
            std::vector<ref<phone_msg_session>>{session});
  // Ending the session takes it out of the lookups by id and by MAC and out of the list of all
  // sessions, while the test's own reference still gives its id and MAC.
  phone_msg_session_invalidate(session);
  EXPECT_FALSE(phone_msg_session_find(session->id));
  EXPECT_TRUE(phone_msg_sessions_with_mac(session->mac).empty());
  EXPECT_TRUE(phone_msg_sessions().empty());
}

}  // namespace
}  // namespace zorbel
