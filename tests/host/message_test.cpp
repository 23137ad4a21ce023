// Text messages routed through the interpreted dialplan: the two extensions that carry messages
// between phones and the phone module, substitution that cannot be steered by a value, and order.
#include "halvoran/message.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "halvoran/pbx.h"
#include "host/message/message.h"
#include "support/object.h"
#include "support/text.h"
#include "tests/rig/rig.h"

namespace {

using support::format;
using support::ref;

// build_routing() fills this context and queue() sends into it, so both have to use the same name.
constexpr const char* context = "kvex_pjsip_message_context";
constexpr const char* registrar = "zorbel_phone_module";
constexpr const char* response_uri = "X-Zorbel-AppServer-Response-URI";
constexpr const char* full_contact = "X-Zorbel-AppServer-Response-FullContact";

// One message as a technology received it. It holds copies, so a test can inspect it after the
// message itself is gone.
struct delivery {
  std::string technology;
  std::string to;
  std::string from;
  std::string body;
  std::vector<halvoran::msg_variable> variables;

  // The name matches whatever its case, so "x-tag" finds "X-Tag". The pointer leads into this
  // delivery's own vector and is null when the name is absent, which is why tests assert on it
  // before reading a value.
  const halvoran::msg_variable* variable(std::string_view name) const {
    for (const auto& each : variables) {
      if (support::iequals(each.name, name)) return &each;
    }
    return nullptr;
  }
};

// Guards deliveries, which record() appends to while a test polls it in delivered().
std::mutex deliveries_lock;
std::vector<delivery> deliveries;

// The callback's parameters do not say which technology was called, so the name is a template
// argument and each technology gets a function of its own.
template <const char* Name>
int record(hlv_msg* msg, const char* to, const char* from) {
  const std::scoped_lock lock(deliveries_lock);
  // The sender may be null, as in the direct hlv_msg_send() calls of the last test, and a
  // std::string cannot be built from a null pointer.
  deliveries.push_back({Name, to, support::or_empty(from).data(), hlv_msg_get_body(msg),
                        halvoran::msg_variables(*msg)});
  return 0;
}

// These are named arrays because a string literal cannot be a template argument, while the address
// of a static array can.
constexpr char phone_name[] = "zorbel_phone";
constexpr char pjsip_name[] = "pjsip";
const hlv_msg_tech phone_tech{phone_name, record<phone_name>};
const hlv_msg_tech pjsip_tech{pjsip_name, record<pjsip_name>};

// The routing that the phone module adds to a stack's message context, written out here from
// its description rather than taken from the module.
void build_routing(const char* tech, const char* upper_tech) {
  // The ASSERT_ macros return without a value, so a helper that uses them has to return void.
  ASSERT_EQ(hlv_context_find_or_create(context, registrar), 0);
  const struct {
    const char* extension;
    int priority;
    const char* label;
    const char* application;
    std::string data;
  } rows[] = {
      {"zorbel_phone_module", 1, nullptr, "Set", "MESSAGE(custom_data)=mark_all_outbound"},
      {"zorbel_phone_module", 2, nullptr, "Set",
       format("TMP_RESPONSE_URI=${MESSAGE_DATA(%s)}", response_uri)},
      {"zorbel_phone_module", 3, nullptr, "Set",
       format("MESSAGE_DATA(Request-URI)=${MESSAGE_DATA(%s)}", full_contact)},
      {"zorbel_phone_module", 4, nullptr, "Set", format("MESSAGE_DATA(%s)=", response_uri)},
      {"zorbel_phone_module", 5, nullptr, "Set", format("MESSAGE_DATA(%s)=", full_contact)},
      {"zorbel_phone_module", 6, nullptr, "MessageSend", "${TMP_RESPONSE_URI},proxy"},
      {"zorbel_phone_module", 7, nullptr, "Hangup", ""},
      {"proxy", 1, nullptr, "Set", "MESSAGE(custom_data)=mark_all_outbound"},
      {"proxy", 2, "recvaddr", "Set",
       format("MESSAGE_DATA(%s)=%s:${MESSAGE_DATA(%s_RECVADDR)}", response_uri, tech, upper_tech)},
      {"proxy", 3, "fullcontact", "Set",
       format("MESSAGE_DATA(%s)=${MESSAGE_DATA(%s_FULLCONTACT)}", full_contact, upper_tech)},
      {"proxy", 4, "send", "MessageSend", "zorbel_phone:blah"},
      {"proxy", 5, nullptr, "Hangup", ""},
  };
  for (const auto& row : rows) {
    // Empty data is passed as a null pointer; of these rows only the two Hangup steps have none.
    ASSERT_EQ(hlv_add_extension(context, 1, row.extension, row.priority, row.label, row.application,
                                row.data.empty() ? nullptr : row.data.c_str(), registrar),
              0);
  }
}

// A test calls queue(), the dialplan runs the message through the extension it names, MessageSend
// hands it to one of the two technologies, and record() stores what arrived. delivered() then
// waits for the result.
class message_routing : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(hlv_msg_tech_register(&phone_tech), 0);
    ASSERT_EQ(hlv_msg_tech_register(&pjsip_tech), 0);
    // The lower-case name becomes the prefix of the reply address, the upper-case one the prefix
    // of the variables that are read, such as PJSIP_RECVADDR.
    build_routing("pjsip", "PJSIP");
    // The vector is shared by all tests in the file, and entries left from an earlier one would
    // count towards delivered().
    const std::scoped_lock lock(deliveries_lock);
    deliveries.clear();
  }
  void TearDown() override {
    // TearDown runs before host_ is destroyed, so the technologies are unregistered while the host
    // is still up.
    hlv_msg_tech_unregister(&pjsip_tech);
    hlv_msg_tech_unregister(&phone_tech);
  }

  // Returns once the message is queued, not when it has been delivered, so a test has to call
  // delivered() before it looks at results.
  static void queue(const char* extension,
                    std::initializer_list<std::pair<const char*, const char*>> variables,
                    const char* body = "") {
    hlv_msg* const msg = hlv_msg_alloc();
    ASSERT_NE(msg, nullptr);
    hlv_msg_set_context(msg, context);
    hlv_msg_set_exten(msg, extension);
    hlv_msg_set_body(msg, body);
    for (const auto& [name, value] : variables) hlv_msg_set_var(msg, name, value);
    // Nothing here releases the message after this call.
    ASSERT_EQ(hlv_msg_queue(msg), 0);
  }

  static std::vector<delivery> delivered(size_t count) {
    // The lock is taken anew for each poll, which lets record() append in between. On a timeout
    // this expectation fails but the function still returns what has arrived, so callers assert
    // the size before indexing.
    EXPECT_TRUE(rig::wait_until([&] {
      const std::scoped_lock lock(deliveries_lock);
      return deliveries.size() >= count;
    }));
    const std::scoped_lock lock(deliveries_lock);
    // The copy is made before the lock is released, so the caller can read it without locking.
    return deliveries;
  }

  rig::host host_;
};

TEST_F(message_routing, phone_message_reaches_module_with_its_return_address) {
  queue("proxy",
        {{"PJSIP_RECVADDR", "127.0.0.1:5071"},
         {"PJSIP_FULLCONTACT", "<sip:phone@127.0.0.1:5071;transport=tcp>"},
         {"X-Zorbel-Transaction", "17"}},
        "<request/>");
  const auto got = delivered(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].technology, "zorbel_phone");
  EXPECT_EQ(got[0].to, "zorbel_phone:blah");
  EXPECT_EQ(got[0].body, "<request/>");
  ASSERT_NE(got[0].variable(response_uri), nullptr);
  EXPECT_EQ(got[0].variable(response_uri)->value, "pjsip:127.0.0.1:5071");
  ASSERT_NE(got[0].variable(full_contact), nullptr);
  EXPECT_EQ(got[0].variable(full_contact)->value, "<sip:phone@127.0.0.1:5071;transport=tcp>");
  // queue() sets its variables without the outbound mark; the extension's first step,
  // mark_all_outbound, is what gives it to them.
  for (const auto& each : got[0].variables) EXPECT_TRUE(each.outbound) << each.name;
}

TEST_F(message_routing, module_message_reaches_phone_without_routing_variables) {
  queue("zorbel_phone_module", {{response_uri, "pjsip:127.0.0.1:5071"},
                                {full_contact, "<sip:phone@127.0.0.1:5071>"},
                                {"X-Zorbel-Transaction", "17"},
                                {"X-Zorbel-Response", "200"}});
  const auto got = delivered(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].technology, "pjsip");
  EXPECT_EQ(got[0].to, "pjsip:127.0.0.1:5071");
  // MessageSend's data is "${TMP_RESPONSE_URI},proxy": the part after the comma is the sender.
  EXPECT_EQ(got[0].from, "proxy");
  ASSERT_NE(got[0].variable("Request-URI"), nullptr);
  EXPECT_EQ(got[0].variable("Request-URI")->value, "<sip:phone@127.0.0.1:5071>");
  // Null, not an empty value: assigning nothing through MESSAGE_DATA removes the variable.
  EXPECT_EQ(got[0].variable(response_uri), nullptr);
  EXPECT_EQ(got[0].variable(full_contact), nullptr);
  // A plain variable of the run is not the message's.
  EXPECT_EQ(got[0].variable("TMP_RESPONSE_URI"), nullptr);
  for (const char* name : {"X-Zorbel-Transaction", "X-Zorbel-Response"}) {
    ASSERT_NE(got[0].variable(name), nullptr) << name;
    EXPECT_TRUE(got[0].variable(name)->outbound) << name;
  }
}

// What a peer puts in a header is data: neither "${...}" nor a comma in it can steer the plan.
TEST_F(message_routing, values_from_peers_are_not_interpreted) {
  queue("proxy", {{"PJSIP_RECVADDR", "127.0.0.1:5071"},
                  {"PJSIP_FULLCONTACT", "${MESSAGE_DATA(PJSIP_RECVADDR)}"}});
  queue("zorbel_phone_module",
        {{response_uri, "pjsip:127.0.0.1:5071,attacker"}, {full_contact, "${MESSAGE(body)}"}},
        "secret");
  const auto got = delivered(2);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_NE(got[0].variable(full_contact), nullptr);
  EXPECT_EQ(got[0].variable(full_contact)->value, "${MESSAGE_DATA(PJSIP_RECVADDR)}");
  // The comma belongs to the value. Splitting the arguments after substitution would cut the
  // address there and take the value's own tail as the sender instead of "proxy".
  EXPECT_EQ(got[1].to, "pjsip:127.0.0.1:5071,attacker");
  EXPECT_EQ(got[1].from, "proxy");
  ASSERT_NE(got[1].variable("Request-URI"), nullptr);
  // Expanding the value again would put this message's body, "secret", here.
  EXPECT_EQ(got[1].variable("Request-URI")->value, "${MESSAGE(body)}");
}

// Messages for extensions that do not exist are dropped without holding up the others.
TEST_F(message_routing, messages_leave_in_the_order_queued) {
  constexpr int count = 300;
  for (int index = 0; index < count; ++index) {
    // True for 0, 50 and so on up to 250, so six messages without an extension are mixed in. They
    // never reach record(), and the expected total stays 300.
    if (index % 50 == 0) queue("no_such_extension", {});
    queue("zorbel_phone_module", {{response_uri, "pjsip:127.0.0.1:5071"}},
          std::to_string(index).c_str());
  }
  const auto got = delivered(count);
  ASSERT_EQ(got.size(), static_cast<size_t>(count));
  // Each body is the number of its message in the queue, so any swap shows up as a mismatch.
  for (int index = 0; index < count; ++index) EXPECT_EQ(got[index].body, std::to_string(index));
}

// A module's application sees the message being run through the calls without a channel.
int tag_message(hlv_channel* channel, const char* data) {
  char body[64];
  if (hlv_func_read(channel, "MESSAGE(body)", body, sizeof body) != 0) return -1;
  // Setting a name of the form FUNCTION(argument) writes through that function, so X-Tag becomes a
  // variable of the message.
  pbx_builtin_setvar_helper(channel, "MESSAGE_DATA(X-Tag)", format("%s/%s", data, body).c_str());
  return 0;
}

TEST_F(message_routing, module_application_reads_and_writes_the_message) {
  ASSERT_EQ(hlv_register_application2("TagMessage", tag_message, nullptr), 0);
  // With the body "hello", WHO becomes "hello!". The application gets that as its data and reads
  // the body itself, which makes the tag "hello!/hello".
  ASSERT_EQ(hlv_add_extension(context, 0, "tag", 1, nullptr, "Set", "WHO=${MESSAGE(body)}!", "t"),
            0);
  // Written in lower case on purpose: the application was registered as "TagMessage" and is found
  // regardless of case.
  ASSERT_EQ(hlv_add_extension(context, 0, "tag", 2, nullptr, "tagmessage", "${WHO}", "t"), 0);
  ASSERT_EQ(hlv_add_extension(context, 0, "tag", 3, nullptr, "MessageSend", "pjsip:x", "t"), 0);
  queue("tag", {}, "hello");
  const auto got = delivered(1);
  // The application must stay registered until the message has run, so this comes after
  // delivered().
  hlv_unregister_application("TagMessage");
  ASSERT_EQ(got.size(), 1u);
  ASSERT_NE(got[0].variable("x-tag"), nullptr);
  EXPECT_EQ(got[0].variable("x-tag")->value, "hello!/hello");

  char outside[16];
  // Outside the run of a message there is no body to read.
  EXPECT_EQ(hlv_func_read(nullptr, "MESSAGE(body)", outside, sizeof outside), -1);
}

TEST(message, variables_keep_first_order_ignore_case_and_vanish_when_removed) {
  const auto msg = ref<hlv_msg>::adopt(hlv_msg_alloc());
  // "b" overwrites "B" in place, keeping the first spelling and position; null removes "C"
  // although the case differs; an empty string is a value, so "D" stays. What remains is B=3, a=2
  // and an empty D.
  hlv_msg_set_var(msg.get(), "B", "1");
  hlv_msg_set_var_outbound(msg.get(), "a", "2");
  hlv_msg_set_var(msg.get(), "b", "3");
  hlv_msg_set_var(msg.get(), "C", "4");
  hlv_msg_set_var(msg.get(), "c", nullptr);
  hlv_msg_set_var(msg.get(), "D", "");
  EXPECT_STREQ(hlv_msg_get_var(msg.get(), "A"), "2");
  EXPECT_EQ(hlv_msg_get_var(msg.get(), "C"), nullptr);
  EXPECT_STREQ(hlv_msg_get_var(msg.get(), "d"), "");
  const auto variables = halvoran::msg_variables(*msg);
  ASSERT_EQ(variables.size(), 3u);
  EXPECT_EQ(variables[0].name, "B");
  EXPECT_EQ(variables[0].value, "3");
  EXPECT_FALSE(variables[0].outbound);
  EXPECT_EQ(variables[1].name, "a");
  EXPECT_TRUE(variables[1].outbound);
}

TEST(message, technology_names_are_unique_and_sends_need_one) {
  rig::host host;
  ASSERT_EQ(hlv_msg_tech_register(&pjsip_tech), 0);
  const hlv_msg_tech same_name{"PJSIP", record<pjsip_name>};
  // Names that differ only in case count as the same.
  EXPECT_EQ(hlv_msg_tech_register(&same_name), -1);
  // This structure was never registered, so it cannot be unregistered, and the attempt leaves the
  // real "pjsip" in place, as the successful send below shows.
  EXPECT_EQ(hlv_msg_tech_unregister(&same_name), -1);
  // The part before the colon selects the technology, whatever its case. The test does not release
  // the messages it passes, whether the send succeeds or fails.
  EXPECT_EQ(hlv_msg_send(hlv_msg_alloc(), "nosuch:127.0.0.1:5071", nullptr), -1);
  EXPECT_EQ(hlv_msg_send(hlv_msg_alloc(), "PjSip:127.0.0.1:5071", nullptr), 0);
  EXPECT_EQ(hlv_msg_tech_unregister(&pjsip_tech), 0);
  EXPECT_EQ(hlv_msg_send(hlv_msg_alloc(), "pjsip:127.0.0.1:5071", nullptr), -1);
}

}  // namespace
