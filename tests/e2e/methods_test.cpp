// The built-in app-server methods from end to end: the simulated phone sends each request over
// SIP to the real binary, and what the method did is read back from the host as any outsider
// could: the presence in its database, the queues and parked calls through its manager interface,
// the contact file on disk, and the recording as a message in the line's mailbox, which the
// voicemail methods then list under "Recordings". Calls are SIPp's, on both stacks.
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/file.h"
#include "tests/api/device_line.h"
#include "tests/e2e/app_office.h"

namespace {

namespace fs = std::filesystem;
using app_office::error_of;
using app_office::events;
using app_office::header_of;
using app_office::json_at;
using app_office::json_request;
using app_office::json_success;

constexpr char alice[] = "alice:1111";

// alice has a line on each stack, each with a mailbox. Her presence choices are away, away
// "Lunch" and away "Meeting". She is an agent of support (where carol is a static member) and of
// sales, and of ghost, which the host lacks; she sees the calls of lot a only.
std::string office() {
  return "[alice]\ntype = phone\nmac = " + app_office::desk_phone().mac +
         "\npin = 1111\nline = alice_line\nline = alice_pj\nnetwork = lan\n"
         "application = lunch\napplication = support_app\napplication = sales_app\n"
         "application = ghost_app\napplication = only_a\ncontact = contacts.xml\n"
         "[alice_line]\ntype = line\nmailbox = 100@default\n"
         "[alice_pj]\ntype = line\nmailbox = 101@default\n"
         "[lan]\ntype = network\ncidr = 127.0.0.0/8\nregistration_address = 127.0.0.1\n"
         "[lunch]\ntype = application\napplication = status\nstatus = away\n"
         "substatus = Lunch\nsubstatus = Meeting\n"
         "[support_app]\ntype = application\napplication = queue\nqueue = support\n"
         "location = PJSIP/alice_pj\nmembername = Alice\npermission = details\n"
         "[sales_app]\ntype = application\napplication = queue\nqueue = sales\n"
         "location = PJSIP/alice_pj\nmembername = Alice\npermission = overview\n"
         "[ghost_app]\ntype = application\napplication = queue\nqueue = ghost\n"
         "location = PJSIP/alice_pj\n"
         "[only_a]\ntype = application\napplication = parking\nparkinglot = a\n";
}

constexpr char contacts_xml[] =
    "<?xml version=\"1.0\"?>\n<phonebooks>\n  <contacts id=\"office\">\n"
    "    <contact first_name=\"Dora\"><numbers><number dial=\"301\"/></numbers></contact>\n"
    "  </contacts>\n</phonebooks>\n";

class methods : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = new app_office::host(
        {{"sip.conf", "[alice_line]\n[dave]\n"},
         {"pjsip.conf",
          "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n"
          "[alice_pj]\ntype = endpoint\naors = alice_pj\n[alice_pj]\ntype = aor\n"},
         {"voicemail.conf", "[default]\n100 => 1234,Alice\n101 => 1234,Alice\n"},
         {"queues.conf", "[support]\nmember = SIP/carol,Carol\n[sales]\n"},
         {"parking.conf",
          "[a]\nexten = 700\nstart = 701\nstop = 702\ntimeout = 30\n"
          "[b]\nexten = 800\nstart = 801\nstop = 802\ntimeout = 45\n"},
         {"var/zorbel_phones/contacts.xml", contacts_xml}},
        office());
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(host_->booted()) << host_->log(); }

  static std::string ask(const std::string& method, const std::string& parameters = "{}") {
    return host_->ask(alice, json_request(method, parameters));
  }

  // The QueueMember events of the host, as "queue location" -> the event.
  static std::map<std::string, std::string> members() {
    std::map<std::string, std::string> found;
    for (const std::string& member :
         events(host_->manager().action("Action: QueueStatus\r\n"), "QueueMember")) {
      found[header_of(member, "Queue") + " " + header_of(member, "Location")] = member;
    }
    return found;
  }

  static app_office::host* host_;
};

app_office::host* methods::host_ = nullptr;

// ---- Presence ----

constexpr char get_info[] = "vimbrel.users.presence.getInfo";
constexpr char update[] = "vimbrel.users.presence.update";
constexpr char get_options[] = "vimbrel.users.presence.options.getList";

// The listed options with only `active` marked; 0 marks none.
std::string options_with_active(int active) {
  const char* const sub_presences[] = {"", "Lunch", "Meeting"};
  std::string text = std::string("{\"response\":{\"method\":\"") + get_options +
                     "\",\"result\":{\"presence_options\":{\"presence_option\":[";
  for (int id = 1; id <= 3; ++id) {
    text += (id > 1 ? "," : "") + std::string("{\"id\":\"") + std::to_string(id) +
            "\",\"presence\":\"away\",\"sub_presence\":\"" + sub_presences[id - 1] +
            "\",\"owner\":\"system\",\"active\":\"" + (id == active ? "1" : "0") + "\"}";
  }
  return text + "]}}}}";
}

TEST_F(methods, a_presence_choice_is_stored_by_the_host_and_reported_back) {
  // A new line starts available, which is none of alice's choices.
  EXPECT_EQ(ask(get_options), options_with_active(0));

  EXPECT_EQ(ask(update, R"({"presence_option_id":"2","message":"back at two"})"),
            json_success(update));
  EXPECT_EQ(host_->stored("CustomPresence", "alice_line"), "away,Lunch,back at two");
  EXPECT_EQ(ask(get_info), std::string("{\"response\":{\"method\":\"") + get_info +
                               "\",\"result\":{\"presence\":{\"id\":\"2\",\"presence\":\"away\","
                               "\"sub_presence\":\"Lunch\",\"message\":\"back at two\"}}}}");
  EXPECT_EQ(ask(get_options), options_with_active(2));

  // A choice that alice lacks changes nothing.
  EXPECT_EQ(error_of(ask(update, R"({"presence_option_id":"4"})")), "42013 phone_presence_update ");
  EXPECT_EQ(host_->stored("CustomPresence", "alice_line"), "away,Lunch,back at two");
}

// ---- Phonebook ----

constexpr char add_entry[] = "vimbrel.users.phonebooks.entries.add";

// How many nodes the XPath expression selects in the file; -1 when it is not well-formed.
int count(const std::string& path, const std::string& expression) {
  const std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
      xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc);
  if (!doc) return -1;
  const std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> context(
      xmlXPathNewContext(doc.get()), xmlXPathFreeContext);
  const std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> found(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()),
      xmlXPathFreeObject);
  return found && found->nodesetval ? found->nodesetval->nodeNr : 0;
}

TEST_F(methods, a_phonebook_entry_is_added_to_the_contact_file_once) {
  const std::string file = host_->path() + "/var/zorbel_phones/contacts.xml";
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  const std::string entry =
      R"({"account_id":"alice_line","phonebook_id":"office","extension":"302","name":"Erin"})";
  EXPECT_EQ(ask(add_entry, entry), json_success(add_entry));
  EXPECT_EQ(count(file,
                  "/phonebooks/contacts[@id='office']/contact[@first_name='Erin' and "
                  "@last_name='' and @contact_type='sip|external' and @subscribe_to='302']/"
                  "numbers/number[@dial='302' and @label='Extension' and @primary='1']"),
            1);
  EXPECT_EQ(count(file, "//contact"), 2);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0640u);

  const std::string written = support::read_file(file).value_or("");
  const struct {
    std::string parameters;
    std::string error;
  } refusals[] = {
      {entry, "15688 contact_list_entry_exists "},
      {R"({"account_id":"alice_line","phonebook_id":"office","extension":"301","name":"X"})",
       "15688 contact_list_entry_exists "},
      {R"({"account_id":"alice_line","phonebook_id":"home","extension":"303","name":"X"})",
       "51141 contact not found "},
      {R"({"account_id":"alice_line","phonebook_id":"office","extension":"303"})", "10011 name "},
  };
  for (const auto& refusal : refusals) {
    EXPECT_EQ(error_of(ask(add_entry, refusal.parameters)), refusal.error) << refusal.parameters;
  }
  EXPECT_EQ(support::read_file(file).value_or(""), written);
}

// ---- Call queues ----

std::string queue_method(const std::string& name) { return "vimbrel.users.callQueues." + name; }

std::string in_queue(const std::string& queue, const std::string& extra = "") {
  return R"({"account_id":"alice_pj","call_queue_account_id":")" + queue + "\"" + extra + "}";
}

TEST_F(methods, an_agent_logs_in_pauses_resumes_and_logs_out_of_the_hosts_queues) {
  app_office::sipp_call caller("tests/host/sipp/queue_call.xml", "dave", host_->sip_port(),
                               {"-key", "destination", "support"});
  ASSERT_TRUE(rig::wait_until([] {
    return events(host_->manager().action("Action: QueueStatus\r\n"), "QueueEntry").size() == 1;
  })) << caller.log();

  const std::string list = queue_method("getList");
  const std::string list_answer =
      "{\"response\":{\"method\":\"" + list + "\",\"result\":{\"callQueues\":{\"callQueue\":[";
  EXPECT_EQ(ask(list, R"({"account_id":"alice_pj"})"),
            list_answer +
                R"({"name":"support","account_id":"support","loggedin_status":"logged_out"},)"
                R"({"name":"sales","account_id":"sales","loggedin_status":"logged_out"},)"
                R"({"name":"ghost","account_id":"ghost","loggedin_status":"logged_out"}]}}}})");

  // ghost refuses, the others take her.
  EXPECT_EQ(ask(queue_method("login"), in_queue("ALL")), json_success(queue_method("login")));
  auto now = members();
  ASSERT_TRUE(now.contains("support PJSIP/alice_pj") && now.contains("sales PJSIP/alice_pj"))
      << host_->log();
  EXPECT_EQ(header_of(now["support PJSIP/alice_pj"], "Name"), "Alice");
  EXPECT_EQ(header_of(now["support PJSIP/alice_pj"], "Membership"), "dynamic");

  // The reason's line break adds no header to the action.
  EXPECT_EQ(ask(queue_method("pause"), in_queue("support", R"(,"reason":"lunch\r\nQueue: sales")")),
            json_success(queue_method("pause")));
  now = members();
  EXPECT_EQ(header_of(now["support PJSIP/alice_pj"], "Paused"), "1");
  EXPECT_EQ(header_of(now["support PJSIP/alice_pj"], "PausedReason"), "lunch  Queue: sales");
  EXPECT_EQ(header_of(now["sales PJSIP/alice_pj"], "Paused"), "0");

  // Counts by permission: details as text, overview as a number.
  EXPECT_EQ(ask(list, R"({"account_id":"alice_pj"})"),
            list_answer +
                R"({"name":"support","account_id":"support","paused_time":"1",)"
                R"("loggedin_status":"logged_in","total_members":"2","members_logged_in":"1",)"
                R"("callers_waiting":"1"},)"
                R"({"name":"sales","account_id":"sales","loggedin_status":"logged_in",)"
                R"("total_members":1},)"
                R"({"name":"ghost","account_id":"ghost","loggedin_status":"logged_out"}]}}}})");

  const std::string today = ask(queue_method("getTodaysStatus"), in_queue("support"));
  EXPECT_EQ(json_at(today, "response.result.callQueue.overview"),
            R"({"total_members":"2","logged_in_count":"1","members_on_call":"0",)"
            R"("callers_waiting":"1","total_calls":"0","completed_calls_today":"0",)"
            R"("abandoned_calls":"0","redirected_calls":"0","longest_queue_length":"0",)"
            R"("avg_entry_position":"0"})");
  EXPECT_EQ(json_at(today, "response.result.callQueue.my_status"), R"({"login_status":""})");
  EXPECT_EQ(json_at(today, "response.result.callQueue.detailed_view.queue_members.queue_member"),
            R"([{"loggedin_status":"permanent","fullname":"Carol"},)"
            R"({"loggedin_status":"logged_in","fullname":"Alice"}])");
  const std::string waiting =
      "response.result.callQueue.detailed_view.waiting_callers.waiting_caller.";
  EXPECT_EQ(json_at(today, waiting + "0.talking_to_number"), "\"dave\"");
  EXPECT_EQ(json_at(today, waiting + "0.position"), "\"1\"");
  EXPECT_EQ(json_at(today, waiting + "1"), "<absent>");
  // sales is seen as an overview only.
  EXPECT_EQ(json_at(ask(queue_method("getTodaysStatus"), in_queue("sales")),
                    "response.result.callQueue.detailed_view"),
            "<absent>");

  EXPECT_EQ(ask(queue_method("resume"), in_queue("support")), json_success(queue_method("resume")));
  EXPECT_EQ(header_of(members()["support PJSIP/alice_pj"], "Paused"), "0");
  // The host refuses the only change asked for.
  EXPECT_EQ(error_of(ask(queue_method("pause"), in_queue("ghost", R"(,"reason":"")"))),
            "10002 queue_pause_member ");
  EXPECT_EQ(error_of(ask(queue_method("login"), in_queue("ghost"))), "10002 QueueAdd ");

  EXPECT_EQ(ask(queue_method("logout"), in_queue("all")), json_success(queue_method("logout")));
  now = members();
  EXPECT_FALSE(now.contains("support PJSIP/alice_pj") || now.contains("sales PJSIP/alice_pj"));
  EXPECT_TRUE(now.contains("support SIP/carol"));
  // Nothing left to do is no failure.
  EXPECT_EQ(ask(queue_method("logout"), in_queue("all")), json_success(queue_method("logout")));
}

// ---- Recording, on each stack, in each format ----

struct recording_case {
  const char* name;
  bool pjsip;
  const char* line;
  const char* box;
  bool xml;
};

void PrintTo(const recording_case& each, std::ostream* out) { *out << each.name; }

class recording : public methods, public testing::WithParamInterface<recording_case> {
 protected:
  static std::string request(const recording_case& each, const std::string& method,
                             const std::string& call_id) {
    if (each.xml) {
      return "<request method=\"" + method + "\"><parameters><requested_account_id>" + each.line +
             "</requested_account_id><call_id>" + call_id + "</call_id></parameters></request>";
    }
    return json_request(method, std::string(R"({"requested_account_id":")") + each.line +
                                    R"(","call_id":")" + call_id + "\"}");
  }
  static std::string success(const recording_case& each, const std::string& method) {
    if (!each.xml) return json_success(method);
    return "<response method=\"" + method +
           "\">\r\n<result>\r\n<success />\r\n</result>\r\n</response>";
  }
  // The ids of the messages in a folder of a mailbox, from the store's files.
  static std::vector<std::string> in_folder(const std::string& box, const std::string& folder) {
    std::vector<std::string> ids;
    const fs::path where = fs::path(host_->path()) / "var/voicemail/default" / box / folder;
    if (!fs::exists(where)) return ids;
    for (const auto& entry : fs::directory_iterator(where)) {
      if (entry.path().extension() == ".msg") ids.push_back(entry.path().stem().string());
    }
    return ids;
  }
};

const recording_case recording_cases[] = {
    {"sip_json", false, "alice_line", "100", false},
    {"pjsip_xml", true, "alice_pj", "101", true},
};

INSTANTIATE_TEST_SUITE_P(stack, recording, testing::ValuesIn(recording_cases),
                         [](const auto& instance) { return instance.param.name; });

TEST_P(recording, a_call_is_recorded_into_the_lines_recordings_and_told_inside_the_call) {
  const recording_case& each = GetParam();
  const std::string call_id = std::string("recorded-") + each.name + "@e2e.test";
  const std::string start = "vimbrel.users.currentCalls.startRecording";
  const std::string stop = "vimbrel.users.currentCalls.stopRecording";
  // The call expects the two INFOs in this order, and fails on any other.
  app_office::sipp_call call("tests/api/sipp/recorded_call.xml", each.line,
                             each.pjsip ? host_->pjsip_port() : host_->sip_port(),
                             {"-cid_str", call_id});

  // Another call's id, and a line of the phone that is not the call's, reach nothing.
  EXPECT_EQ(error_of(ask(start, std::string(R"({"requested_account_id":")") + each.line +
                                    R"(","call_id":"elsewhere@e2e.test"})")),
            "27168 channel ");
  ASSERT_TRUE(rig::wait_until([&] {
    return host_->ask(alice, request(each, start, call_id)) == success(each, start);
  })) << call.log();
  EXPECT_TRUE(in_folder(each.box, "Cust5").empty());
  EXPECT_EQ(host_->ask(alice, request(each, stop, call_id)), success(each, stop));
  EXPECT_EQ(call.finished(), 0) << call.log();

  ASSERT_TRUE(rig::wait_until([&] { return in_folder(each.box, "Cust5").size() == 1; }));
  const std::string id = "Cust5-" + in_folder(each.box, "Cust5").front();
  const std::string account = std::string(R"({"account_id":")") + each.line + "\"";
  const std::string folders = ask("vimbrel.users.voicemail.getFolderList", account + "}");
  EXPECT_EQ(json_at(folders, "response.result.folders.folder"),
            R"([{"name":"INBOX","count":"0"},{"name":"Work","count":"0"},)"
            R"({"name":"Family","count":"0"},{"name":"Friends","count":"0"},)"
            R"({"name":"Recordings","count":"1"}])");
  const std::string listed =
      ask("vimbrel.users.voicemail.getList", account + R"(,"folder":"Recordings"})");
  EXPECT_EQ(json_at(listed, "response.result.messages.folder"), "\"Recordings\"");
  EXPECT_EQ(json_at(listed, "response.result.messages.total_items"), "\"1\"");
  EXPECT_EQ(json_at(listed, "response.result.messages.message.0.id"), "\"" + id + "\"");
  EXPECT_EQ(json_at(listed, "response.result.messages.message.0.read"), "\"Yes\"");
}

// ---- Parking, on each stack ----

TEST_F(methods, a_phone_that_parks_a_call_is_told_its_space_on_each_stack_and_lists_it) {
  const struct {
    const char* line;
    int port;
    bool pjsip;
    const char* exten;
    const char* space;
  } parkers[] = {{"alice_line", host_->sip_port(), false, "700", "701"},
                 {"alice_pj", host_->pjsip_port(), true, "800", "801"}};
  std::vector<std::unique_ptr<app_office::sipp_call>> calls;
  for (const auto& parker : parkers) {
    phone::device device(phone::identity{},
                         {.server = {"127.0.0.1", parker.port}, .pjsip = parker.pjsip});
    ASSERT_EQ(zorbel::line::register_device(device, parker.line, "Zorbel T41 2.1.0"), 200)
        << parker.line;
    calls.push_back(std::make_unique<app_office::sipp_call>(
        "tests/host/sipp/dial.xml", parker.line, parker.port,
        std::vector<std::string>{"-key", "exten", parker.exten}));
    ASSERT_TRUE(device.wait_received([](const auto& received) { return !received.empty(); }))
        << parker.line << host_->log();
    const phone::sip_message notice = device.received().front();
    EXPECT_EQ(notice.value("X-Event-Name"), "zorbel.parkingLot.parked") << parker.line;
    EXPECT_EQ(notice.body, std::string(R"({"lotnumber":")") + parker.space + "\"}");
    EXPECT_TRUE(notice.uri.starts_with(std::string("sip:") + parker.line + "@")) << notice.uri;
  }

  const std::vector<std::string> parked =
      events(host_->manager().action("Action: ParkedCalls\r\n"), "ParkedCall");
  ASSERT_EQ(parked.size(), 2u);
  // alice sees every lot, but the calls of lot a only.
  const std::string lots = ask("vimbrel.users.parkingLots.getList");
  const std::string lot = "response.result.parking_lots.parking_lot.";
  EXPECT_EQ(json_at(lots, lot + "0.account_id"), "\"a\"");
  EXPECT_EQ(json_at(lots, lot + "0.parking_lot_start"), "\"701\"");
  EXPECT_EQ(json_at(lots, lot + "0.parking_lot_stop"), "\"702\"");
  EXPECT_EQ(json_at(lots, lot + "0.timeout"), "\"30\"");
  const std::string call = lot + "0.parked_calls.parked_call.";
  EXPECT_EQ(json_at(lots, call + "0.lotnum"), "\"701\"");
  EXPECT_EQ(json_at(lots, call + "0.from_caller_id_number"), "\"alice_line\"");
  EXPECT_EQ(json_at(lots, call + "0.current_call_id"),
            "\"" + header_of(parked[0], "ParkeeChannel") + "\"");
  EXPECT_TRUE(json_at(lots, call + "0.current_call_id").starts_with("\"SIP/alice_line-"));
  EXPECT_EQ(json_at(lots, call + "1"), "<absent>");
  EXPECT_EQ(json_at(lots, lot + "1.account_id"), "\"b\"");
  EXPECT_EQ(json_at(lots, lot + "1.timeout"), "\"45\"");
  EXPECT_EQ(json_at(lots, lot + "1.parked_calls.parked_call"), "[]");
  EXPECT_EQ(json_at(lots, lot + "2"), "<absent>");
}

}  // namespace
