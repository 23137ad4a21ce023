// What the tests of the voicemail methods share: the module loaded in a host whose mailboxes 100
// and 200 have messages in the store's spool, two phones, alice on mailbox 100 with a translation
// table of folder names, bob on 200 without one, and the methods called as the API calls them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/phone_method.h"
#include "module/lifecycle.h"
#include "support/json.h"
#include "tests/rig/rig.h"
#include "users/phone_users/user.h"

namespace zorbel::voicemail_testing {

namespace fs = std::filesystem;

// INBOX is shown as "New", Cust1 as "Work" (so that a phone's "Work" means Cust1 when it is read
// backward) and Family as "Home".
constexpr char settings[] =
    "[general]\npjsip_message_context = test_phones\n"
    "[folders]\ntype = translation\nINBOX = New\nCust1 = Work\nFamily = Home\n"
    "[vm]\ntype = application\napplication = voicemail\ntranslation = folders\n"
    "[alice]\ntype = phone\npin = 1111\nline = alice_line\napplication = vm\n"
    "[alice_line]\ntype = line\nexten = 100\nmailbox = 100@default\n"
    "[bob]\ntype = phone\npin = 2222\nline = bob_line\n"
    "[bob_line]\ntype = line\nexten = 200\nmailbox = 200@default\n";

constexpr char mailboxes[] = "[default]\n100 => 1234,Alice\n200 => 2345,Bob\n";

class voicemail_test : public testing::Test {
 protected:
  voicemail_test() : host_({{"res_zorbel_phone.conf", settings}, {"voicemail.conf", mailboxes}}) {}

  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(load_module(), 0);
  }
  void TearDown() override { unload_module(); }

  // The folder of the spool that holds `folder` of mailbox `box`.
  fs::path folder_of(const std::string& box, const std::string& folder) const {
    return fs::path(host_.folder().path()) / "var/voicemail/default" / box / folder;
  }

  // Puts a message into the spool as the store's recorder leaves one: its sound, then its record.
  void add_message(const std::string& box, const std::string& folder, const std::string& id,
                   const std::string& callerid) const {
    const std::string where = "var/voicemail/default/" + box + "/" + folder + "/" + id;
    host_.folder().write(where + ".wav", "");
    host_.folder().write(where + ".msg", "msg_id=" + id + "\ncallerid=" + callerid +
                                             "\norigdate=Date of " + id +
                                             "\norigtime=" + id.substr(0, 10) + "\nduration=5\n");
  }

  // The ids of the messages in a folder of the spool, sorted.
  std::vector<std::string> in_store(const std::string& box, const std::string& folder) const {
    std::vector<std::string> ids;
    if (!fs::exists(folder_of(box, folder))) return ids;
    for (const auto& entry : fs::directory_iterator(folder_of(box, folder))) {
      if (entry.path().extension() == ".msg") ids.push_back(entry.path().stem().string());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Runs `method` ("getList" for "vimbrel.users.voicemail.getList") for `phone` with the
  // parameters of a JSON text, as the registry finds it.
  static json call(const std::string& phone, const std::string& method,
                   const std::string& parameters) {
    const std::string name = "vimbrel.users.voicemail." + method;
    const ref<phone_method> found = phone_method_find(name, phone_method_kind::json);
    EXPECT_TRUE(found) << name;
    const ref<phone_user> user = phone_users_container().find(phone);
    EXPECT_TRUE(user) << phone;
    if (!found || !user) return json();
    std::string response;
    found->json_handler(*user, json::parse(parameters), response, name);
    const json answer = json::parse(response);
    EXPECT_TRUE(answer) << response;
    return answer["response"];
  }

  // The error code of an answer, 0 when it has none.
  static int64_t error_of(const json& answer) {
    return answer["errors"]["error"]["code"].as_integer().value_or(0);
  }

  rig::host host_;
};

}  // namespace zorbel::voicemail_testing
