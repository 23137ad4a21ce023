// The voicemail changes, each seen in the store: marking read and unread, moving, removing and
// forwarding by the ids of a listing; ids that must not reach the store; other phones' accounts;
// and a phone's trackers, which go with the phone.
#include "api/phone_method_internal_api/voicemail.h"
#include "tests/api/voicemail.h"
#include "users/phone_users/token.h"

namespace zorbel::voicemail_testing {
namespace {

using ids = std::vector<std::string>;

constexpr char a[] = "1700000001-0000000a";
constexpr char b[] = "1700000002-0000000b";
constexpr char c[] = "1700000003-0000000c";
constexpr char d[] = "1700000004-0000000d";

class changes : public voicemail_test {
 protected:
  void SetUp() override {
    voicemail_test::SetUp();
    add_message("100", "INBOX", a, "300");
    add_message("100", "INBOX", b, "301");
    add_message("100", "Old", c, "302");
    add_message("100", "Cust1", d, "303");
  }

  // Runs a method of alice's on her line; its error code, 0 for success.
  int64_t alice(const std::string& method, const std::string& parameters) {
    last_ = call("alice", method, R"({"account_id":"alice_line",)" + parameters + "}");
    return error_of(last_);
  }

  json last_;
};

TEST_F(changes, marking_moves_between_inbox_and_old_and_keeps_the_id) {
  ASSERT_EQ(alice("getList", R"("folder":"New")"), 0);
  const std::string id = std::string("INBOX-") + a;
  EXPECT_EQ(alice("markRead", R"("message_ids":[")" + id + R"(",7])"), 0);
  EXPECT_EQ(in_store("100", "Old"), (ids{a, c}));
  EXPECT_EQ(alice("markRead", R"("message_ids":[")" + id + R"("])"), 0);  // Nothing to do.
  EXPECT_EQ(alice("markUnread", R"("message_ids":[")" + id + R"(","INBOX-)" + c + R"("])"), 0);
  EXPECT_EQ(in_store("100", "INBOX"), (ids{a, b, c}));
  EXPECT_EQ(in_store("100", "Old"), ids{});
  // Cust1 is "Work" to alice: her "Work" prefix reads as Cust1, which is no INBOX, Old or Urgent.
  EXPECT_EQ(alice("markRead", R"("message_ids":["Work-)" + std::string(d) + R"("])"), 0);
  EXPECT_EQ(in_store("100", "Cust1"), (ids{d}));
  EXPECT_EQ(alice("markRead", R"("message_ids":[1,2])"), 0);
}

TEST_F(changes, move_groups_by_folder_and_forgets_what_it_moved) {
  ASSERT_EQ(alice("getList", R"("folder":"New")"), 0);
  // Listing INBOX handed out the ids of INBOX and Old; that of Cust1 is found in the mailbox.
  EXPECT_EQ(alice("move", std::string(R"("folder_from":"New","folder_to":"Home","message_ids":[)") +
                              R"("Cust1-)" + d + R"(","INBOX-)" + c + R"(","INBOX-)" + a + "\"]"),
            0);
  EXPECT_EQ(last_["result"].dump(),
            std::string(R"({"messages":{"message":[)") + R"({"id":"Family-)" + a +
                R"(","old_id":"INBOX-)" + a + R"("},{"id":"Family-)" + c + R"(","old_id":"INBOX-)" +
                c + R"("},{"id":"Family-)" + d + R"(","old_id":"Cust1-)" + d + R"("}]}})");
  EXPECT_EQ(in_store("100", "Family"), (ids{a, c, d}));
  EXPECT_EQ(in_store("100", "INBOX"), (ids{b}));

  // A move to Old keeps the id; remove then finds the message where it now is.
  const std::string moved = std::string("INBOX-") + b;
  EXPECT_EQ(alice("move",
                  R"("folder_from":"INBOX","folder_to":"Old","message_ids":[")" + moved + R"("])"),
            0);
  EXPECT_EQ(in_store("100", "Old"), (ids{b}));
  EXPECT_EQ(alice("remove", R"("folder":"Old","message_ids":[")" + moved + R"("])"), 0);
  EXPECT_EQ(in_store("100", "Old"), ids{});
  // The old ids of the first move are no longer found; their new ones are.
  EXPECT_EQ(
      alice("remove", R"("folder":"INBOX","message_ids":["INBOX-)" + std::string(a) + R"("])"),
      10002);
  EXPECT_EQ(
      alice("move", R"("folder_from":"Home","folder_to":"Recordings","message_ids":["Family-)" +
                        std::string(a) + R"("])"),
      0);
  EXPECT_EQ(last_["result"]["messages"]["message"].elements().at(0)["id"].as_string(),
            std::string("Cust5-") + a);
  EXPECT_EQ(alice("remove", R"("folder":"Recordings","message_ids":["Recordings-)" +
                                std::string(a) + R"(","Family-)" + c + R"("])"),
            0);
  EXPECT_EQ(in_store("100", "Cust5"), ids{});
  EXPECT_EQ(in_store("100", "Family"), (ids{d}));
}

TEST_F(changes, forward_copies_into_another_phones_inbox) {
  EXPECT_EQ(error_of(call("alice", "forward",
                          std::string(R"({"account_from":"alice_line","account_to":"bob_line",)") +
                              R"("folder":"INBOX","message_ids":["INBOX-)" + a + R"(","INBOX-)" +
                              c + R"("]})")),
            0);
  EXPECT_EQ(in_store("200", "INBOX").size(), 2u);
  EXPECT_EQ(in_store("100", "INBOX"), (ids{a, b}));
  EXPECT_EQ(in_store("100", "Old"), (ids{c}));
  EXPECT_EQ(error_of(call("alice", "forward",
                          std::string(R"({"account_from":"alice_line","account_to":"nobody",)") +
                              R"("folder":"INBOX","message_ids":["INBOX-)" + a + R"("]})")),
            27168);
}

// None of these reaches the store, or changes anything in it.
TEST_F(changes, refuses_foreign_accounts_and_ids_that_are_no_messages) {
  add_message("200", "INBOX", a, "400");
  const std::string own = std::string("\"INBOX-") + a + "\"";
  struct {
    const char* method;
    std::string parameters;
    int64_t code;
  } cases[] = {
      // Another phone's line, even with an id of its own mailbox.
      {"markRead", R"({"account_id":"bob_line","message_ids":[)" + own + "]}", 27168},
      {"move",
       R"({"account_id":"bob_line","folder_from":"INBOX","folder_to":"Old","message_ids":[)" + own +
           "]}",
       27168},
      {"remove", R"({"account_id":"bob_line","folder":"INBOX","message_ids":[)" + own + "]}",
       27168},
      {"forward",
       R"({"account_from":"bob_line","account_to":"alice_line","folder":"INBOX",)"
       R"("message_ids":[)" +
           own + "]}",
       27168},
      // Ids and folders that are paths.
      {"markRead",
       R"({"account_id":"alice_line","message_ids":["../200/INBOX-)" + std::string(a) + "\"]}",
       10002},
      {"remove",
       R"({"account_id":"alice_line","folder":"INBOX","message_ids":["INBOX-../../200/INBOX/)" +
           std::string(a) + "\"]}",
       10002},
      {"move",
       R"({"account_id":"alice_line","folder_from":"INBOX","folder_to":"../200/INBOX",)"
       R"("message_ids":[)" +
           own + "]}",
       10011},
      {"move",
       R"({"account_id":"alice_line","folder_from":"INBOX","folder_to":"Nowhere",)"
       R"("message_ids":[)" +
           own + "]}",
       10011},
      // An Old prefix, an Urgent prefix and an empty message part never match.
      {"remove",
       R"({"account_id":"alice_line","folder":"Old","message_ids":["Old-)" + std::string(c) +
           "\"]}",
       10002},
      {"remove",
       R"({"account_id":"alice_line","folder":"INBOX","message_ids":["Urgent-)" + std::string(a) +
           "\"]}",
       10002},
      {"remove", R"({"account_id":"alice_line","folder":"INBOX","message_ids":["INBOX-"]})", 10002},
      // Ids without a prefix, and lists that are none.
      {"remove", R"({"account_id":"alice_line","folder":"INBOX","message_ids":["nothing"]})",
       10011},
      {"markUnread", R"({"account_id":"alice_line","message_ids":[""]})", 10011},
      {"move",
       R"({"account_id":"alice_line","folder_from":"INBOX","folder_to":"Old",)"
       R"("message_ids":["nothing"]})",
       10011},
      {"remove", R"({"account_id":"alice_line","folder":"INBOX","message_ids":[]})", 10011},
      {"remove", R"({"account_id":"alice_line","folder":"INBOX","message_ids":"INBOX-1"})", 10011},
      {"remove", R"({"account_id":"alice_line","folder":"INBOX"})", 10011},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(error_of(call("alice", each.method, each.parameters)), each.code)
        << each.method << " " << each.parameters;
  }
  EXPECT_EQ(in_store("100", "INBOX"), (ids{a, b}));
  EXPECT_EQ(in_store("100", "Old"), (ids{c}));
  EXPECT_EQ(in_store("100", "Cust1"), (ids{d}));
  EXPECT_EQ(in_store("200", "INBOX"), (ids{a}));
  EXPECT_FALSE(fs::exists(folder_of("200", "Old")));
}

TEST_F(changes, a_phone_and_its_trackers_go_together) {
  ASSERT_EQ(alice("getList", R"("folder":"New")"), 0);
  EXPECT_EQ(vm_phone_user_tracker_find_or_create("alice")->messages.count(), 3);
  // Names are compared byte for byte: "Alice" is another phone's.
  EXPECT_EQ(vm_phone_user_tracker_find_or_create("Alice")->messages.count(), 0);
  host_.folder().write("res_zorbel_phone.conf",
                       "[general]\npjsip_message_context = test_phones\n"
                       "[bob]\ntype = phone\npin = 2222\nline = bob_line\n"
                       "[bob_line]\ntype = line\nexten = 200\nmailbox = 200@default\n");
  ASSERT_EQ(reload(), 0);
  ASSERT_FALSE(phone_users_container().find("alice"));
  EXPECT_EQ(vm_phone_user_tracker_find_or_create("alice")->messages.count(), 0);
}

// The ids were handed to the phone's old session; a new session starts without them.
TEST_F(changes, a_new_session_forgets_the_ids_of_the_old) {
  const ref<phone_user> user = phone_users_container().find("alice");
  ASSERT_TRUE(user);
  const std::string uri = "sip:alice@127.0.0.1:5070";
  phone_user_set_last_info(*user, uri, "first-session", "");
  ASSERT_EQ(alice("getList", R"("folder":"New")"), 0);
  phone_user_set_last_info(*user, uri, "first-session", "");
  EXPECT_EQ(vm_phone_user_tracker_find_or_create("alice")->messages.count(), 3);
  phone_user_set_last_info(*user, uri, "second-session", "");
  EXPECT_EQ(vm_phone_user_tracker_find_or_create("alice")->messages.count(), 0);
}

}  // namespace
}  // namespace zorbel::voicemail_testing
