// Adding phonebook entries over the app-server API: the contact file that holds the phonebook is
// replaced with one that has the entry, keeping its permissions, and the phone is told to fetch its
// configuration; a refusal, or a file that cannot be written, leaves every file as it was; entries
// added at the same moment are all kept. Files are read back with libxml2's XPath.
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "api/phone_method_internal_api/methods.h"
#include "support/file.h"
#include "tests/module/provisioning.h"
#include "users/phone_users/token.h"

namespace zorbel {
namespace {

// A name that fits a directory entry, but leaves no room for a name derived from it.
const std::string long_name = std::string(250, 'n') + ".xml";

std::string office() {
  return "[alice]\ntype = phone\nmac = 001565000001\npin = 1111\nline = alice_line\n"
         "contact = absent.xml\ncontact = office.xml\ncontact = personal.xml\ncontact = " +
         long_name +
         "\n"
         "[alice_line]\ntype = line\nexten = 201\n";
}

constexpr char office_xml[] =
    "<?xml version=\"1.0\"?>\n<phonebooks>\n"
    "  <contacts id=\"sales\">\n"
    "    <contact first_name=\"Dora\"><numbers><number dial=\"301\"/></numbers></contact>\n"
    "  </contacts>\n"
    "  <contacts id=\"support\"/>\n"
    "</phonebooks>\n";
constexpr char personal_xml[] = "<contacts id=\"mine\"><contact first_name=\"Eve\"/></contacts>\n";
constexpr char long_xml[] = "<contacts id=\"far\"/>\n";

// How many nodes the expression selects in the file; -1 when it is not well-formed XML.
int count(const std::string& path, const std::string& expression) {
  const handle<xmlDoc, xmlFreeDoc> doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
  if (!doc) return -1;
  const handle<xmlXPathContext, xmlXPathFreeContext> context(xmlXPathNewContext(doc.get()));
  const handle<xmlXPathObject, xmlXPathFreeObject> found(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()));
  return found && found->nodesetval ? found->nodesetval->nodeNr : 0;
}

// The entry as a phone expects to find it.
std::string new_entry(const std::string& book, const std::string& name, const std::string& exten) {
  return "/descendant-or-self::contacts[@id='" + book + "']/contact[@first_name='" + name +
         "' and @last_name='' and @contact_type='sip|external' and @subscribe_to='" + exten +
         "' and count(@*)=4]/numbers/number[@dial='" + exten +
         "' and @label='Extension' and @primary='1' and count(@*)=3]";
}

class phonebook : public provisioning::provisioning_test {
 protected:
  phonebook() : provisioning_test("", office()) {}

  void SetUp() override {
    general_ = "file_directory = " + host_.folder().path() + "/files\n";
    host_.folder().write("files/office.xml", office_xml);
    host_.folder().write("files/personal.xml", personal_xml);
    host_.folder().write("files/" + long_name, long_xml);
    ASSERT_EQ(chmod(file("personal.xml").c_str(), 0640), 0);
    provisioning_test::SetUp();
  }

  std::string file(const std::string& name) const {
    return host_.folder().path() + "/files/" + name;
  }
  std::string bytes(const std::string& name) const {
    return read_file(file(name)).value_or("<unreadable>");
  }
  mode_t mode(const std::string& name) const {
    struct stat status {};
    return stat(file(name).c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
  }

  static std::string add(const std::string& parameters) {
    std::string response;
    handle_request_json_phonebook_entries_add(*known_user("alice"), json::parse(parameters),
                                              response, "p.add");
    return response;
  }
  static std::string add(const std::string& book, const std::string& exten,
                         const std::string& name) {
    return add(R"({"account_id":"alice","phonebook_id":")" + book + R"(","extension":")" + exten +
               R"(","name":")" + name + R"("})");
  }
};

constexpr char added[] = R"({"response":{"method":"p.add","result":{"success":{}}}})";

TEST_F(phonebook, an_entry_goes_into_the_file_of_its_phonebook_which_keeps_its_mode) {
  const auto session = path::make_session(provisioning::alice_mac, path::phone_uri);
  ASSERT_TRUE(session);
  phone_user_config_token_build(*known_user("alice"), provisioning::alice_mac, session->id,
                                path::phone_uri);
  path::outbox::clear();

  ASSERT_EQ(chmod(file("office.xml").c_str(), 0604), 0);
  EXPECT_EQ(add("support", "305", "Carol & Co"), added);
  EXPECT_EQ(count(file("office.xml"), new_entry("support", "Carol & Co", "305")), 1);
  EXPECT_EQ(count(file("office.xml"), "//contacts[@id='sales']/contact[@first_name='Dora']"), 1);
  EXPECT_EQ(count(file("office.xml"), "//contact"), 2);
  EXPECT_EQ(mode("office.xml"), 0604u);
  // The phone is told to fetch its configuration, and with it the contacts, again.
  const auto pushed = everything_sent();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(path::var(pushed[0], header::event_name), "zorbel.config.update");

  // A phonebook that is the root of its file; the same number may be in another phonebook.
  EXPECT_EQ(add("mine", "301", "Dora"), added);
  EXPECT_EQ(count(file("personal.xml"), new_entry("mine", "Dora", "301")), 1);
  EXPECT_EQ(count(file("personal.xml"), "/contacts/contact"), 2);
  EXPECT_EQ(mode("personal.xml"), 0640u);
  // No draft is left beside the files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file("")),
                          std::filesystem::directory_iterator()),
            3);
}

struct refusal {
  const char* parameters;
  int code;
  const char* detail;
};

TEST_F(phonebook, a_refused_or_failed_addition_leaves_every_file_as_it_was) {
  const refusal cases[] = {
      {R"({"account_id":"a","phonebook_id":"sales","extension":"301","name":"Again"})", 15688,
       "contact_list_entry_exists"},
      {R"({"account_id":"a","phonebook_id":"nowhere","extension":"309","name":"X"})", 51141,
       "contact not found"},
      {R"({"account_id":"a","phonebook_id":"Sales","extension":"309","name":"X"})", 51141,
       "contact not found"},
      // Its file is there, but a new one cannot be made beside it.
      {R"({"account_id":"a","phonebook_id":"far","extension":"309","name":"X"})", 15688,
       "contact_list_entry_add"},
      // XML cannot hold this name.
      {R"({"account_id":"a","phonebook_id":"support","extension":"309","name":"\u0001"})", 15688,
       "contact_list_entry_add"},
      {R"({"phonebook_id":"support","extension":"309","name":"X"})", 10011, "account_id"},
      {R"({"account_id":"a","extension":"309","name":"X"})", 10011, "phonebook_id"},
      {R"({"account_id":"a","phonebook_id":"support","extension":309,"name":"X"})", 10011,
       "extension"},
      {R"({"account_id":"a","phonebook_id":"support","extension":"309"})", 10011, "name"},
  };
  for (const refusal& each : cases) {
    const std::string answer = add(each.parameters);
    const json error = json::parse(answer)["response"]["errors"]["error"];
    EXPECT_EQ(error["code"].as_integer(), each.code) << each.parameters << "\n" << answer;
    EXPECT_NE(error["message"].as_string().value_or("").find(each.detail), std::string::npos)
        << each.parameters << "\n"
        << answer;
    EXPECT_EQ(bytes("office.xml"), office_xml) << each.parameters;
    EXPECT_EQ(bytes("personal.xml"), personal_xml) << each.parameters;
    EXPECT_EQ(bytes(long_name), long_xml) << each.parameters;
  }
}

TEST_F(phonebook, additions_at_the_same_moment_are_all_kept) {
  constexpr int writers = 8;
  std::vector<std::string> answers(writers);
  {
    std::vector<std::jthread> threads;
    threads.reserve(writers);
    for (int index = 0; index < writers; ++index) {
      threads.emplace_back([&answers, index] {
        answers[index] = add("support", std::to_string(400 + index), "Writer");
      });
    }
  }
  for (int index = 0; index < writers; ++index) {
    EXPECT_EQ(answers[index], added) << index;
    const std::string exten = std::to_string(400 + index);
    EXPECT_EQ(count(file("office.xml"), new_entry("support", "Writer", exten)), 1) << exten;
  }
}

}  // namespace
}  // namespace zorbel
