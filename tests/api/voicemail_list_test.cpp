// The voicemail listings: paging through a folder, the entries and their ids, folder names as a
// phone sees them, the folder counts, and what a phone may not list.
#include "tests/api/voicemail.h"

namespace zorbel::voicemail_testing {
namespace {

class listing : public voicemail_test {
 protected:
  void SetUp() override {
    voicemail_test::SetUp();
    // Ids sort by age; INBOX lists Old and Urgent too.
    add_message("100", "INBOX", "1700000001-0000000a", "\"Carol Cole\" <300>");
    add_message("100", "Old", "1700000002-0000000b", "\"Dave");
    add_message("100", "INBOX", "1700000003-0000000c", "301");
    add_message("100", "Urgent", "1700000004-0000000d", "Eve <<302>>");
    add_message("100", "Cust5", "1700000005-0000000e", "303");
    add_message("100", "Family", "1700000006-0000000f", "304");
  }

  static std::vector<std::string> ids_of(const json& answer) {
    std::vector<std::string> ids;
    for (const json& entry : answer["result"]["messages"]["message"].elements()) {
      ids.push_back(entry["id"].as_string().value_or("?"));
    }
    return ids;
  }
};

TEST_F(listing, pages_through_a_folder_with_ids_that_survive_marking) {
  const json first =
      call("alice", "getList",
           R"({"account_id":"alice_line","folder":"New","items_per_page":3,"page_number":"1"})");
  const json messages = first["result"]["messages"];
  EXPECT_EQ(messages["folder"].as_string(), "New");
  EXPECT_EQ(messages["page_number"].as_string(), "1");
  EXPECT_EQ(messages["total_pages"].as_string(), "2");
  EXPECT_EQ(messages["items_per_page"].as_string(), "3");
  EXPECT_EQ(messages["total_items"].as_string(), "4");
  EXPECT_EQ(ids_of(first),
            (std::vector<std::string>{"INBOX-1700000001-0000000a", "INBOX-1700000002-0000000b",
                                      "INBOX-1700000003-0000000c"}));
  const std::vector<json> entries = messages["message"].elements();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].dump(),
            R"({"id":"INBOX-1700000001-0000000a","caller_id":"\"Carol Cole\" <300>",)"
            R"("caller_id_number":"300","caller_id_name":"Carol Cole",)"
            R"("date":"Date of 1700000001-0000000a","date_UTC":"Date of 1700000001-0000000a",)"
            R"("duration":"5","read":"No"})");
  // A quoted name alone has no number; a bare number has no name.
  EXPECT_EQ(entries[1]["caller_id_name"].as_string(), "Dave");
  EXPECT_EQ(entries[1]["caller_id_number"].as_string(), "");
  EXPECT_EQ(entries[1]["read"].as_string(), "Yes");
  EXPECT_EQ(entries[2]["caller_id_name"].as_string(), "");
  EXPECT_EQ(entries[2]["caller_id_number"].as_string(), "301");

  const json second =
      call("alice", "getList",
           R"({"account_id":"alice_line","folder":"INBOX","items_per_page":3,"page_number":"2"})");
  EXPECT_EQ(ids_of(second), (std::vector<std::string>{"INBOX-1700000004-0000000d"}));
  const json urgent = second["result"]["messages"]["message"].elements().at(0);
  EXPECT_EQ(urgent["caller_id_number"].as_string(), "<302>");  // Up to the last '>'.
  EXPECT_EQ(urgent["read"].as_string(), "No");
  // The untranslated name is also the folder; it is shown as the phone sees it.
  EXPECT_EQ(second["result"]["messages"]["folder"].as_string(), "New");

  // Descending by date, and the id of an Urgent message outlives its marking as read.
  const json newest = call(
      "alice", "getList",
      R"({"account_id":"alice_line","folder":"INBOX","sort_order":"desc","sort_field":"DATE"})");
  EXPECT_EQ(ids_of(newest).front(), "INBOX-1700000004-0000000d");
  EXPECT_EQ(
      error_of(call("alice", "markRead",
                    R"({"account_id":"alice_line","message_ids":["INBOX-1700000004-0000000d"]})")),
      0);
  EXPECT_EQ(in_store("100", "Old"),
            (std::vector<std::string>{"1700000002-0000000b", "1700000004-0000000d"}));
}

TEST_F(listing, counts_beyond_the_pages) {
  struct {
    const char* paging;
    const char* items_per_page;
    const char* total_pages;
    size_t listed;
  } cases[] = {
      {R"("page_number":"3","items_per_page":3)", "3", "2", 0},
      {R"("page_number":"none","items_per_page":3)", "3", "2", 0},
      {R"("page_number":2,"items_per_page":3)", "3", "2", 3},  // A number is no page.
      {R"("items_per_page":4)", "4", "1", 4},
      // Anything but a whole number of at least 1 is 50.
      {R"("items_per_page":0)", "50", "1", 4},
      {R"("items_per_page":-2)", "50", "1", 4},
      {R"("items_per_page":"2")", "50", "1", 4},
      {R"("items_per_page":2.5)", "50", "1", 4},
      {R"("items_per_page":9223372036854775807)", "9223372036854775807", "1", 4},
  };
  for (const auto& each : cases) {
    const json messages = call("alice", "getList",
                               std::string(R"({"account_id":"alice_line","folder":"New",)") +
                                   each.paging + "}")["result"]["messages"];
    EXPECT_EQ(messages["items_per_page"].as_string(), each.items_per_page) << each.paging;
    EXPECT_EQ(messages["total_pages"].as_string(), each.total_pages) << each.paging;
    EXPECT_EQ(messages["total_items"].as_string(), "4") << each.paging;
    EXPECT_EQ(messages["message"].elements().size(), each.listed) << each.paging;
  }
  const json empty =
      call("bob", "getList", R"({"account_id":"bob_line","folder":"Work"})")["result"]["messages"];
  EXPECT_EQ(empty["total_items"].as_string(), "0");
  EXPECT_EQ(empty["total_pages"].as_string(), "0");
  EXPECT_EQ(empty["message"].dump(), "[]");
}

TEST_F(listing, recordings_and_translated_folders) {
  const json recordings =
      call("alice", "getList", R"({"account_id":"alice_line","folder":"Recordings"})");
  EXPECT_EQ(recordings["result"]["messages"]["folder"].as_string(), "Recordings");
  EXPECT_EQ(ids_of(recordings), (std::vector<std::string>{"Cust5-1700000005-0000000e"}));
  const json home = call("alice", "getList", R"({"account_id":"alice_line","folder":"home"})");
  EXPECT_EQ(home["result"]["messages"]["folder"].as_string(), "Home");
  EXPECT_EQ(ids_of(home), (std::vector<std::string>{"Family-1700000006-0000000f"}));
  // bob has no table: Family is Family, and "Home" is no folder.
  EXPECT_EQ(ids_of(call("bob", "getList", R"({"account_id":"bob_line","folder":"Family"})")),
            std::vector<std::string>{});
  EXPECT_EQ(error_of(call("bob", "getList", R"({"account_id":"bob_line","folder":"Home"})")),
            64125);
}

TEST_F(listing, folder_list_counts_the_shown_folders_by_their_shown_names) {
  EXPECT_EQ(call("alice", "getFolderList", R"({"account_id":"alice_line"})")["result"].dump(),
            R"({"folders":{"folder":[{"name":"New","count":"4"},{"name":"Work","count":"0"},)"
            R"({"name":"Home","count":"1"},{"name":"Friends","count":"0"},)"
            R"({"name":"Recordings","count":"1"}]}})");
  EXPECT_EQ(call("bob", "getFolderList", R"({"account_id":"bob_line"})")["result"].dump(),
            R"({"folders":{"folder":[{"name":"INBOX","count":"0"},{"name":"Work","count":"0"},)"
            R"({"name":"Family","count":"0"},{"name":"Friends","count":"0"},)"
            R"({"name":"Recordings","count":"0"}]}})");
}

TEST_F(listing, refuses_what_the_phone_may_not_list) {
  struct {
    const char* method;
    const char* parameters;
    int64_t code;
  } cases[] = {
      {"getList", R"({"folder":"INBOX"})", 10011},
      {"getList", R"({"account_id":"alice_line"})", 10011},
      {"getList", R"({"account_id":"alice_line","folder":5})", 10011},
      {"getList", R"({"account_id":"bob_line","folder":"INBOX"})", 27168},
      {"getList", R"({"account_id":"nobody","folder":"INBOX"})", 27168},
      {"getList", R"({"account_id":"alice_line","folder":"../200/INBOX"})", 64125},
      {"getList", R"({"account_id":"alice_line","folder":"INBOX/../../200/INBOX"})", 64125},
      {"getList", R"({"account_id":"alice_line","folder":""})", 64125},
      {"getFolderList", R"({})", 10011},
      {"getFolderList", R"({"account_id":"bob_line"})", 27168},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(error_of(call("alice", each.method, each.parameters)), each.code)
        << each.method << " " << each.parameters;
  }
}

}  // namespace
}  // namespace zorbel::voicemail_testing
