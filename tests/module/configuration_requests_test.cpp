// The Token, Config, Verify and Userlist requests through the whole module: which credentials
// each demands, which error wins, and which answers mark the session configured.
#include <gtest/gtest.h>

#include "tests/module/provisioning.h"

namespace zorbel {
namespace {

using namespace provisioning;

// Contact address for the sessions in these tests that need no address of their own; carol and the
// nameless phone get different ports.
constexpr char uri[] = "pjsip:127.0.0.1:5070";

// alice's own document is a file of the file directory; carol's names one that is not there.
constexpr char with_files[] =
    "[alice]\ntype = phone\nmac = 001565000001\npin = 1111\ngroup_pin = Sales\n"
    "line = alice_line\nconfig_file = alice.xml\n"
    "[alice_line]\ntype = line\nexten = 201\n"
    "[bob]\ntype = phone\nmac = 001565000002\npin = 2222\ngroup_pin = Support\nline = bob_line\n"
    "[bob_line]\ntype = line\nexten = 202\n"
    "[carol]\ntype = phone\nmac = 001565000003\nline = carol_line\nconfig_file = missing.xml\n"
    "[carol_line]\ntype = line\nexten = 203\n";

// The escaped ampersand and the made-up element show that the file is sent as it stands: a
// generated document, or one escaped a second time, would not compare equal.
constexpr char alice_document[] = "<config>\n<own file=\"alice &amp; co\" />\n</config>\n";

// Holds one helper per kind of request. In each of them an empty string means that the header is
// left out, not that it is sent empty. Derived fixtures pass their own text for the general
// settings and keep the same phones.
class configuration_requests : public provisioning_test {
 protected:
  explicit configuration_requests(std::string general = "")
      : provisioning_test(std::move(general), with_files) {}

  // The document is written before the base class sets up, so that it is in place from the start.
  void SetUp() override {
    host_.folder().write("var/zorbel_phones/alice.xml", alice_document);
    provisioning_test::SetUp();
  }

  // The user name travels with the ordinary headers, whereas passwords and tokens are handed to
  // ask() separately as secrets.
  reply token(const ref<phone_msg_session>& session, const std::string& username,
              const headers& secrets = {}) {
    return ask(session, "TokenRequest",
               username.empty() ? headers{} : headers{{header::username, username}}, secrets);
  }
  reply with_token(const ref<phone_msg_session>& session, const std::string& type,
                   const std::string& token) {
    return ask(session, type, {},
               token.empty() ? headers{} : headers{{header::config_token, token}});
  }
  reply userlist(const ref<phone_msg_session>& session, const std::string& password) {
    return ask(session, "UserlistRequest", {},
               password.empty() ? headers{} : headers{{header::config_password, password}});
  }
};

// Follows the configured mark of one session through a chain of requests. The token issued first
// is reused by the later steps, so the test stops if it was not granted.
TEST_F(configuration_requests, only_a_document_or_a_verified_request_marks_the_session) {
  const auto alice = make_session(alice_mac, uri);
  const auto carol = make_session("001565000003", "pjsip:127.0.0.1:5073");
  const auto nameless = make_session("", "pjsip:127.0.0.1:5079");
  EXPECT_EQ(token(nameless, "").error, -195) << "neither user name nor MAC";
  EXPECT_FALSE(configured(nameless));

  const reply issued = token(alice, "alice_line");
  ASSERT_EQ(issued.error, 0) << issued.body;
  EXPECT_TRUE(issued.token.starts_with("alice/001565000001/")) << issued.token;
  EXPECT_TRUE(configured(alice));

  // The steps depend on their order, as each starts from the mark that the one before left behind.
  // The second user list sets the mark back to false, so that the ConfigRequest after it is seen
  // to set it.
  const struct {
    const char* label;
    std::function<reply()> request;
    int error;
    bool configured_after;
  } steps[] = {
      {"a user list always unmarks", [&] { return userlist(alice, ""); }, 0, false},
      {"a token of another phone",
       [&] {
         // Puts bob's name and MAC in front of the tail of alice's token. "alice/" is 6 characters
         // long, so the search starts at the MAC, and the slash after its 12 digits is found at
         // index 18; the tail from there on is kept.
         return with_token(alice, "ConfigRequest",
                           "bob/001565000002" + issued.token.substr(issued.token.find('/', 6)));
       },
       -192, false},
      {"no token", [&] { return with_token(alice, "ConfigRequest", ""); }, -192, false},
      {"a verify without token", [&] { return with_token(alice, "VerifyRequest", ""); }, -192,
       false},
      {"a verify with a bad token",
       [&] { return with_token(alice, "VerifyRequest", "alice/001565000001/1/2"); }, -192, true},
      {"and a user list again", [&] { return userlist(alice, ""); }, 0, false},
      {"the phone's own token", [&] { return with_token(alice, "ConfigRequest", issued.token); }, 0,
       true},
      {"a verify with the own token",
       [&] { return with_token(alice, "VerifyRequest", issued.token); }, 0, true},
  };
  for (const auto& each : steps) {
    SCOPED_TRACE(each.label);
    const reply answered = each.request();
    EXPECT_EQ(answered.error, each.error) << answered.body;
    EXPECT_EQ(configured(alice), each.configured_after);
  }
  EXPECT_EQ(with_token(alice, "ConfigRequest", issued.token).body, alice_document);

  // A document that cannot be read is not sent as an empty one.
  const reply carol_token = token(carol, "carol_line");
  ASSERT_EQ(carol_token.error, 0);
  // A granted token marks the session, as alice's did. The user list clears that mark, so the last
  // check shows that the failed ConfigRequest did not set it.
  userlist(carol, "");
  const reply missing = with_token(carol, "ConfigRequest", carol_token.token);
  // The token itself was accepted, so the error is the one for the file and not the -192 of a bad
  // token.
  EXPECT_EQ(missing.error, -98);
  EXPECT_EQ(missing.body, "Command: <error msg=\"The file requested was not found\" />");
  EXPECT_FALSE(configured(carol));
}

// Demands both the right MAC and a PIN for a token, and a PIN for the user list.
class global_pin_and_mac : public configuration_requests {
 protected:
  global_pin_and_mac()
      : configuration_requests(
            "config_auth = mac_globalpin\nglobalpin = 4321\n"
            "userlist_auth = globalpin\n") {}
};

// With both wrong the answer is -198, the password's error; -195 for the MAC appears once the
// password is right. A group PIN serves as well as the global one and ignores case here: "sales"
// matches alice's Sales, while "support" is bob's group and is refused for her.
TEST_F(global_pin_and_mac, a_wrong_password_wins_over_a_wrong_mac) {
  // The MAC that a request carries is its session's.
  const struct {
    const char* config_password;
    const char* mac;
    int error;
  } cases[] = {
      {"wrong", bob_mac, -198}, {"", alice_mac, -198},   {"4321", bob_mac, -195},
      {"4321", alice_mac, 0},   {"sales", alice_mac, 0}, {"support", alice_mac, -198},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.config_password) + " " + each.mac);
    headers secrets;
    if (*each.config_password) secrets.emplace_back(header::config_password, each.config_password);
    // Each case gets a session of its own, because the MAC is fixed when the session is made.
    EXPECT_EQ(token(make_session(each.mac, uri), "alice_line", secrets).error, each.error);
  }
}

// For the user list the group PIN must match in case: Sales is accepted and "sales" refused,
// although a token request takes either. carol has no group, so the full list is where she is
// looked for.
TEST_F(global_pin_and_mac,
       the_user_list_shows_all_phones_for_the_global_pin_and_a_group_for_its_pin) {
  const auto session = make_session(alice_mac, uri);
  const reply all = userlist(session, "4321");
  EXPECT_EQ(all.error, 0);
  for (const char* name : {"alice", "bob", "carol"}) {
    EXPECT_NE(all.body.find(std::string("\"name\":\"") + name + "\""), std::string::npos) << name;
  }
  const reply group = userlist(session, "Sales");
  EXPECT_NE(group.body.find("\"name\":\"alice\""), std::string::npos);
  EXPECT_EQ(group.body.find("\"name\":\"bob\""), std::string::npos);
  for (const char* refused : {"sales", "", "wrong"}) {
    EXPECT_EQ(userlist(session, refused).error, -198) << refused;
  }
}

class list_without_global_pin : public configuration_requests {
 protected:
  list_without_global_pin() : configuration_requests("userlist_auth = globalpin\n") {}
};

// No global PIN is configured, and carol has no group PIN. An empty password must not count as
// equal to either of these unset values, or it would open a list; a real group PIN still works.
TEST_F(list_without_global_pin, an_empty_password_lists_nobody) {
  const auto session = make_session(alice_mac, uri);
  EXPECT_EQ(userlist(session, "").error, -198);
  const reply group = userlist(session, "Support");
  EXPECT_EQ(group.error, 0);
  EXPECT_NE(group.body.find("\"name\":\"bob\""), std::string::npos);
  EXPECT_EQ(group.body.find("\"name\":\"alice\""), std::string::npos);
}

}  // namespace
}  // namespace zorbel
