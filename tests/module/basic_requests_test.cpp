// Echo, Ping and File through the whole module: read queue, reading thread, pool and answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "halvoran/utils.h"
#include "host/clock.h"
#include "tests/module/message_path.h"

namespace zorbel {
namespace {

using namespace path;

// Sends requests into the running module and checks the answers that end up in the outbox. SetUp()
// starts the module through the base class and makes one session, which the Ping and File tests
// name in their headers. Those two collect answers by request id and decrypt them, while the Echo
// test reads its answer as plain text. The answers come from other threads, so the tests wait for
// them and lock the session before reading it.
class basic_requests : public module_test {
 protected:
  void SetUp() override {
    module_test::SetUp();
    session_ = make_session();
    ASSERT_TRUE(session_);
  }

  ref<phone_msg_session> session_;
};

TEST_F(basic_requests, an_echo_mirrors_its_body_plain) {
  // 6 + 94 = 100 characters; the answer is expected to carry only the first 78.
  const std::string long_uri = "pjsip:" + std::string(94, 'a');
  const struct {
    const char* label;
    headers fields;
    std::string uri;
  } cases[] = {
      {"with id and transport",
       {{header::response_uri, phone_uri}, {header::id, "e1"}, {header::pjsip_transport, "udp"}},
       std::string(phone_uri) + ";transport=udp"},
      {"a long address",
       {{header::response_uri, long_uri}, {header::id, "e2"}},
       long_uri.substr(0, 78)},
      {"without id", {{header::response_uri, phone_uri}}, phone_uri},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.label);
    // A copy, because the case's own list is read again below to work out the expected id.
    headers fields = each.fields;
    fields.emplace_back(header::request_type, "Echo");
    deliver(fields, "hello module");
    const auto sent = outbox::wait_for(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(body(sent[0]), "hello module");
    EXPECT_EQ(var(sent[0], header::response_type), "EchoResponse");
    EXPECT_EQ(var(sent[0], header::error_id), "0");
    EXPECT_EQ(var(sent[0], header::response_uri), each.uri);
    // An id is mirrored only if one was sent; without it the answer must have no id header at all,
    // not an empty one.
    const auto id = std::find_if(each.fields.begin(), each.fields.end(),
                                 [](const auto& field) { return field.first == header::id; });
    EXPECT_EQ(var(sent[0], header::id),
              id == each.fields.end() ? std::nullopt : std::optional(id->second));
    // These headers would belong to a session's answer; an echo has none.
    for (const char* absent : {header::session, header::salt, header::sequence, header::finished}) {
      EXPECT_FALSE(var(sent[0], absent)) << absent;
    }
    // wait_for(1) counts what is in the outbox, so an answer left over from one case would satisfy
    // the next.
    outbox::clear();
  }
}

TEST_F(basic_requests, a_ping_answers_and_freshens_the_session) {
  // Moves the clock well past the moment the session was made. Without this, a last_activity that
  // the ping never touched could still fall in the accepted range.
  halvoran::clock_advance(std::chrono::seconds(30));
  // The host's clock goes on with real time too, so a second may begin during the send.
  const time_t before = hlv_tvnow().tv_sec;
  deliver(routed({{header::request_type, "PingRequest"},
                  {header::session, session_->id},
                  {header::mac, phone_mac},
                  {header::id, "p1"}}));
  const auto sent = answer_to("p1");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(var(sent[0], header::response_type), "PingResponse");
  // Unlike the echo, which reports "0", a successful ping carries no error id.
  EXPECT_FALSE(var(sent[0], header::error_id));
  EXPECT_EQ(phone_decrypt(sent), "empty body");
  const support::object_lock lock(*session_);
  // With a session made at second T, before is at least T + 30, so the stamp from its creation
  // fails here. The upper bound is read after the answer, which allows for seconds that pass
  // meanwhile.
  EXPECT_GE(session_->last_activity, before);
  EXPECT_LE(session_->last_activity, hlv_tvnow().tv_sec);
}

TEST_F(basic_requests, a_file_comes_from_inside_the_file_directory_or_not_at_all) {
  const std::string files = host_.folder().path() + "/var/zorbel_phones";
  // Each line holds its own offset, so a lost, repeated or swapped piece of a long answer would
  // show. It is cut to exactly 5000 bytes.
  std::string big;
  while (big.size() < 5000) big += "line " + std::to_string(big.size()) + "\n";
  big.resize(5000);
  host_.folder().write("var/zorbel_phones/phonebook.xml", "<phonebook />\n");
  host_.folder().write("var/zorbel_phones/sub/deep.txt", "deep");
  host_.folder().write("var/zorbel_phones/big.txt", big);
  host_.folder().write("var/outside.txt", "secret");
  // The link lies inside the file directory but leads out of it, so checking the requested name
  // alone would not be enough to refuse it.
  ASSERT_EQ(
      symlink((host_.folder().path() + "/var/outside.txt").c_str(), (files + "/escape").c_str()),
      0);
  // Opening a pipe for reading normally blocks until a writer comes, and here none does, so the
  // module must turn it down without waiting.
  ASSERT_EQ(mkfifo((files + "/pipe").c_str(), 0600), 0);

  // One text serves for absent files, folders, pipes and paths that lead outside. The loop also
  // compares with it to decide whether error id -98 is expected.
  const std::string missing = "Command: <error msg=\"The file requested was not found\" />";
  const struct {
    std::string request;
    std::string answer;
  } cases[] = {
      {"file://phonebook.xml", "<phonebook />\n"},
      {"file://sub/deep.txt\r\nfile://phonebook.xml\n", "deep"},
      {"file://big.txt", big},
      {"file://NuLL", "<contacts group_name=\"null\" editable=\"0\" />\n"},
      // No phone has a primary line here.
      {"file://Default",
       "<contacts group_name=\"Internal Extensions\" editable=\"0\" >\n</contacts>\n"},
      {"file://", missing},
      {"no name at all", missing},
      {"file://../outside.txt", missing},
      {"file://sub/../../outside.txt", missing},
      {"file://escape", missing},
      {"file://sub", missing},
      {"file://pipe", missing},
      {"file://absent.txt", missing},
      // The store's pass phrase, made at the start, is kept out of the phones' reach.
      {"file://session_store_passphrase", missing},
  };
  int id = 0;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.request);
    // A fresh id for each case, f1, f2 and so on, keeps its answer apart from earlier ones, since
    // the outbox is not cleared here.
    const std::string request_id = "f" + std::to_string(++id);
    deliver(routed({{header::request_type, "FileRequest"},
                    {header::session, session_->id},
                    {header::mac, phone_mac},
                    {header::id, request_id}}),
            each.request);
    const auto sent = answer_to(request_id);
    // The number of messages is left open. The headers are checked on the first, and
    // phone_decrypt() is given them all.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(var(sent[0], header::response_type), "FileResponse");
    EXPECT_EQ(var(sent[0], header::error_id),
              each.answer == missing ? std::optional<std::string>("-98") : std::nullopt);
    EXPECT_EQ(phone_decrypt(sent), each.answer);
  }
}

}  // namespace
}  // namespace zorbel
