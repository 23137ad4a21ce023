// Visual voicemail from end to end: the simulated phone pages through a mailbox of the real
// binary's store and marks, moves, removes and forwards its messages, once for a phone whose
// voicemail application shows the folders under names of its own and once for a phone without
// one; after each change the store's files show it. Bad folders and ids touch nothing.
#include <algorithm>
#include <filesystem>

#include "support/file.h"
#include "tests/e2e/app_office.h"

namespace {

namespace fs = std::filesystem;
using app_office::error_of;
using app_office::json_at;
using app_office::json_request;
using app_office::json_success;

// alice's voicemail shows INBOX as "New" and Family as "Home"; bob has no voicemail application.
// carol's line, of another phone, receives what they forward.
std::string office() {
  return "[alice]\ntype = phone\nmac = " + app_office::desk_phone().mac +
         "\npin = 1111\nline = alice_line\napplication = vm\nnetwork = lan\n"
         "[alice_line]\ntype = line\nmailbox = 100@default\n"
         "[bob]\ntype = phone\npin = 2222\nline = bob_line\n"
         "[bob_line]\ntype = line\nmailbox = 200@default\n"
         "[carol]\ntype = phone\npin = 3333\nline = carol_line\n"
         "[carol_line]\ntype = line\nmailbox = 300@default\n"
         "[folders]\ntype = translation\nINBOX = New\nFamily = Home\n"
         "[vm]\ntype = application\napplication = voicemail\ntranslation = folders\n"
         "[lan]\ntype = network\ncidr = 127.0.0.0/8\nregistration_address = 127.0.0.1\n";
}

// Each mailbox starts with three new messages, one heard and one urgent, oldest first.
struct seeded {
  const char* id;
  const char* folder;
  const char* callerid;
};
constexpr seeded messages[] = {
    {"1700000001-00000001", "INBOX", "\"Carol\" <203>"}, {"1700000002-00000002", "INBOX", "204"},
    {"1700000003-00000003", "INBOX", "\"Dora\" <205>"},  {"1700000004-00000004", "Old", "206"},
    {"1700000005-00000005", "Urgent", "\"Erin\""},
};
constexpr const char* a = messages[0].id;
constexpr const char* b = messages[1].id;
constexpr const char* c = messages[2].id;
constexpr const char* d = messages[3].id;
constexpr const char* e = messages[4].id;

std::map<std::string, std::string> store_files() {
  std::map<std::string, std::string> files = {
      {"voicemail.conf", "[default]\n100 => 1234,Alice\n200 => 2345,Bob\n300 => 3456,Carol\n"},
      {"pjsip.conf", "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n"}};
  for (const char* box : {"100", "200"}) {
    for (const seeded& message : messages) {
      const std::string where =
          std::string("var/voicemail/default/") + box + "/" + message.folder + "/" + message.id;
      files[where + ".wav"] = "";
      files[where + ".msg"] = std::string("msg_id=") + message.id +
                              "\ncallerid=" + message.callerid + "\norigdate=Date of " +
                              message.id + "\norigtime=" + std::string(message.id).substr(0, 10) +
                              "\nduration=5\n";
    }
  }
  return files;
}

struct phone_case {
  const char* name;
  const char* credential;
  const char* line;
  const char* box;
  const char* inbox;   // INBOX as the phone shows it
  const char* family;  // Family as the phone shows it
};

void PrintTo(const phone_case& each, std::ostream* out) { *out << each.name; }

const phone_case phones[] = {
    {"translated", "alice:1111", "alice_line", "100", "New", "Home"},
    {"untranslated", "bob:2222", "bob_line", "200", "INBOX", "Family"},
};

class voicemail : public testing::TestWithParam<phone_case> {
 protected:
  static void SetUpTestSuite() { host_ = new app_office::host(store_files(), office()); }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(host_->booted()) << host_->log(); }

  // The answer to a voicemail method ("getList"), its parameters without the braces.
  static std::string ask(const std::string& method, const std::string& parameters) {
    return host_->ask(GetParam().credential,
                      json_request("vimbrel.users.voicemail." + method, "{" + parameters + "}"));
  }
  static std::string account() { return std::string(R"("account_id":")") + GetParam().line + "\""; }
  static std::string success(const std::string& method) {
    return json_success("vimbrel.users.voicemail." + method);
  }

  // The ids of one folder of a mailbox in the store, sorted; each must have its sound too.
  static std::vector<std::string> stored(const std::string& box, const std::string& folder) {
    std::vector<std::string> ids;
    const fs::path where = fs::path(host_->path()) / "var/voicemail/default" / box / folder;
    if (!fs::exists(where)) return ids;
    for (const auto& entry : fs::directory_iterator(where)) {
      if (entry.path().extension() != ".msg") continue;
      ids.push_back(entry.path().stem().string());
      EXPECT_TRUE(fs::exists(fs::path(entry.path()).replace_extension(".wav"))) << entry.path();
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static std::vector<std::string> stored(const std::string& folder) {
    return stored(GetParam().box, folder);
  }
  // The whole store of the phone's mailbox, as "FOLDER ID" lines, for "touches nothing".
  static std::vector<std::string> whole_store() {
    std::vector<std::string> all;
    for (const char* folder : {"INBOX", "Old", "Urgent", "Work", "Family", "Cust5"}) {
      for (const std::string& id : stored(folder)) all.push_back(std::string(folder) + " " + id);
    }
    return all;
  }

  static app_office::host* host_;
};

app_office::host* voicemail::host_ = nullptr;

INSTANTIATE_TEST_SUITE_P(phone, voicemail, testing::ValuesIn(phones),
                         [](const auto& instance) { return instance.param.name; });

// The ids and the read marks of a listing's messages, as "ID read".
std::vector<std::string> listed(const std::string& answer) {
  std::vector<std::string> found;
  for (int each = 0;; ++each) {
    const std::string entry = "response.result.messages.message." + std::to_string(each);
    const std::string id = json_at(answer, entry + ".id");
    if (id == "<absent>") break;
    found.push_back(id.substr(1, id.size() - 2) + " " + json_at(answer, entry + ".read"));
  }
  return found;
}

std::string inbox(const char* id) { return std::string("INBOX-") + id; }

TEST_P(voicemail, the_phone_pages_through_its_inbox_which_holds_old_and_urgent_too) {
  const std::string folder = std::string(R"(,"folder":")") + GetParam().inbox + "\"";
  const struct {
    std::string paging;
    std::vector<std::string> messages;
    const char* total_pages;
  } pages[] = {
      {R"(,"items_per_page":2)", {inbox(a) + " \"No\"", inbox(b) + " \"No\""}, "3"},
      {R"(,"items_per_page":2,"page_number":"2")",
       {inbox(c) + " \"No\"", inbox(d) + " \"Yes\""},
       "3"},
      {R"(,"items_per_page":2,"page_number":"3")", {inbox(e) + " \"No\""}, "3"},
      {R"(,"items_per_page":2,"page_number":"4")", {}, "3"},
      // Old and Urgent sort among the new ones.
      {R"(,"items_per_page":5,"sort_order":"desc")",
       {inbox(e) + " \"No\"", inbox(d) + " \"Yes\"", inbox(c) + " \"No\"", inbox(b) + " \"No\"",
        inbox(a) + " \"No\""},
       "1"},
      // Not an integer, or below one: fifty a page.
      {R"(,"items_per_page":"2")",
       {inbox(a) + " \"No\"", inbox(b) + " \"No\"", inbox(c) + " \"No\"", inbox(d) + " \"Yes\"",
        inbox(e) + " \"No\""},
       "1"},
      {R"(,"items_per_page":0,"page_number":"2")", {}, "1"},
  };
  for (const auto& page : pages) {
    const std::string answer = ask("getList", account() + folder + page.paging);
    EXPECT_EQ(listed(answer), page.messages) << page.paging << answer;
    EXPECT_EQ(json_at(answer, "response.result.messages.folder"),
              std::string("\"") + GetParam().inbox + "\"");
    EXPECT_EQ(json_at(answer, "response.result.messages.total_items"), "\"5\"");
    EXPECT_EQ(json_at(answer, "response.result.messages.total_pages"),
              std::string("\"") + page.total_pages + "\"");
  }
  EXPECT_EQ(json_at(ask("getList", account() + folder), "response.result.messages.message.0"),
            std::string(R"({"id":")") + inbox(a) +
                R"(","caller_id":"\"Carol\" <203>","caller_id_number":"203",)"
                R"("caller_id_name":"Carol","date":"Date of )" +
                a + R"(","date_UTC":"Date of )" + a + R"(","duration":"5","read":"No"})");
  EXPECT_EQ(json_at(ask("getFolderList", account()), "response.result.folders.folder"),
            std::string(R"([{"name":")") + GetParam().inbox + R"(","count":"5"},)" +
                R"({"name":"Work","count":"0"},{"name":")" + GetParam().family +
                R"(","count":"0"},{"name":"Friends","count":"0"},)"
                R"({"name":"Recordings","count":"0"}])");
}

TEST_P(voicemail, marks_moves_removals_and_forwards_change_the_store) {
  const phone_case& phone = GetParam();
  // Hands out the ids of the first page.
  ASSERT_EQ(listed(ask("getList", account() + R"(,"folder":")" + phone.inbox + "\"")).size(), 5u);

  EXPECT_EQ(ask("markRead", account() + R"(,"message_ids":[")" + inbox(a) + "\"]"),
            success("markRead"));
  EXPECT_EQ(stored("Old"), (std::vector<std::string>{a, d}));
  EXPECT_EQ(stored("INBOX"), (std::vector<std::string>{b, c}));
  // The id stays valid: heard again is nothing to do, and an urgent one becomes heard.
  EXPECT_EQ(
      ask("markRead", account() + R"(,"message_ids":[")" + inbox(a) + "\",\"" + inbox(e) + "\"]"),
      success("markRead"));
  EXPECT_EQ(stored("Old"), (std::vector<std::string>{a, d, e}));
  EXPECT_TRUE(stored("Urgent").empty());
  EXPECT_EQ(ask("markUnread", account() + R"(,"message_ids":[")" + inbox(d) + "\"]"),
            success("markUnread"));
  EXPECT_EQ(stored("INBOX"), (std::vector<std::string>{b, c, d}));

  // One message from INBOX and one from Old, by the names that the phone shows.
  const std::string moved = ask(
      "move", account() + R"(,"folder_from":")" + phone.inbox + R"(","folder_to":")" +
                  phone.family + R"(","message_ids":[")" + inbox(a) + "\",\"" + inbox(b) + "\"]");
  EXPECT_EQ(json_at(moved, "response.result.messages.message"),
            std::string(R"([{"id":"Family-)") + b + R"(","old_id":")" + inbox(b) +
                R"("},{"id":"Family-)" + a + R"(","old_id":")" + inbox(a) + R"("}])");
  EXPECT_EQ(stored("Family"), (std::vector<std::string>{a, b}));
  EXPECT_EQ(stored("INBOX"), (std::vector<std::string>{c, d}));
  EXPECT_EQ(stored("Old"), (std::vector<std::string>{e}));

  // The moved ids were never listed: they are found in the store.
  EXPECT_EQ(ask("remove", account() + R"(,"folder":")" + phone.family +
                              R"(","message_ids":["Family-)" + a + "\"]"),
            success("remove"));
  EXPECT_EQ(stored("Family"), (std::vector<std::string>{b}));
  EXPECT_FALSE(fs::exists(fs::path(host_->path()) / "var/voicemail/default" / phone.box / "Family" /
                          (std::string(a) + ".wav")));

  // To a line of another phone; the message stays here too.
  const std::vector<std::string> before = stored("300", "INBOX");
  EXPECT_EQ(ask("forward", std::string(R"("account_from":")") + phone.line +
                               R"(","account_to":"carol_line","folder":")" + phone.inbox +
                               R"(","message_ids":[")" + inbox(c) + "\"]"),
            success("forward"));
  EXPECT_EQ(stored("INBOX"), (std::vector<std::string>{c, d}));
  const std::vector<std::string> after = stored("300", "INBOX");
  ASSERT_EQ(after.size(), before.size() + 1);
  std::string copy;
  for (const std::string& id : after) {
    if (std::find(before.begin(), before.end(), id) != before.end()) continue;
    copy += support::read_file(host_->path() + "/var/voicemail/default/300/INBOX/" + id + ".msg")
                .value_or("");
  }
  EXPECT_NE(copy.find("callerid=\"Dora\" <205>\n"), std::string::npos) << copy;

  // A message moved to Old keeps its id, which then finds it there; an id that a move changed
  // finds nothing.
  EXPECT_EQ(json_at(ask("move", account() + R"(,"folder_from":")" + phone.inbox +
                                    R"(","folder_to":"Old","message_ids":[")" + inbox(c) + "\"]"),
                    "response.result.messages.message"),
            std::string(R"([{"id":")") + inbox(c) + R"(","old_id":")" + inbox(c) + R"("}])");
  EXPECT_EQ(stored("Old"), (std::vector<std::string>{c, e}));
  EXPECT_EQ(ask("remove", account() + R"(,"folder":"Old","message_ids":[")" + inbox(c) + "\"]"),
            success("remove"));
  EXPECT_EQ(stored("Old"), (std::vector<std::string>{e}));
  EXPECT_EQ(error_of(ask("remove", account() + R"(,"folder":")" + phone.inbox +
                                       R"(","message_ids":[")" + inbox(b) + "\"]")),
            "10002 failed to find message ");
  EXPECT_EQ(stored("Family"), (std::vector<std::string>{b}));
}

TEST_P(voicemail, bad_folders_ids_and_accounts_touch_nothing) {
  const phone_case& phone = GetParam();
  ASSERT_FALSE(listed(ask("getList", account() + R"(,"folder":")" + phone.inbox + "\"")).empty());
  const std::vector<std::string> before = whole_store();
  const std::string ids_of_d = R"(,"message_ids":[")" + inbox(d) + "\"]";
  const struct {
    std::string method;
    std::string parameters;
    std::string error;
  } refusals[] = {
      {"move", account() + R"(,"folder_from":"INBOX","folder_to":"../300/INBOX")" + ids_of_d,
       "10011 could not move message "},
      {"move", account() + R"(,"folder_from":"INBOX","folder_to":"Drafts")" + ids_of_d,
       "10011 could not move message "},
      {"remove",
       account() + R"(,"folder":"INBOX","message_ids":["INBOX-../../300/INBOX/)" + d + "\"]",
       "10002 failed to find message "},
      {"remove", account() + R"(,"folder":"INBOX","message_ids":["../300/INBOX-)" + d + "\"]",
       "10002 failed to find message "},
      {"markRead", account() + R"(,"message_ids":["INBOX-1700000099-00000099"])",
       "10002 failed to find message "},
      {"remove", R"("account_id":"carol_line","folder":"INBOX")" + ids_of_d,
       "27168 must have line with mailbox "},
      {"getList", R"("account_id":"carol_line","folder":"INBOX")",
       "27168 must have line with mailbox "},
      {"forward",
       std::string(R"("account_from":")") + phone.line +
           R"(","account_to":"nobody","folder":"INBOX")" + ids_of_d,
       "27168 to_mailbox "},
  };
  for (const auto& refusal : refusals) {
    EXPECT_EQ(error_of(ask(refusal.method, refusal.parameters)), refusal.error)
        << refusal.method << " " << refusal.parameters;
  }
  EXPECT_EQ(whole_store(), before);
  EXPECT_TRUE(stored("300", "Cust5").empty());
}

}  // namespace
