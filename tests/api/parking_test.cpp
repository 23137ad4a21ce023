// Parking through the phone module, in a host of this process whose stacks listen on loopback:
// the list of lots with the calls that a phone may see, and the notice that tells a phone which
// space the call that it parked went to, arriving as a MESSAGE at the simulated phone's socket on
// each stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "api/phone_method_internal_api/methods.h"
#include "halvoran/channel.h"
#include "module/lifecycle.h"
#include "module/res_zorbel_phone.h"
#include "support/channel.h"
#include "tests/api/device_line.h"
#include "tests/phone/device.h"
#include "tests/rig/channels.h"
#include "tests/rig/rig.h"
#include "tests/rig/sipp.h"
#include "users/phone_users/user.h"

namespace zorbel {
namespace {

constexpr char parking_conf[] =
    "[a]\nexten = 700\nstart = 701\nstop = 702\ntimeout = 30\n"
    "[b]\nexten = 800\nstart = 801\nstop = 802\ntimeout = 45\n";

constexpr char pjsip_conf[] =
    "[bob]\ntype = endpoint\naors = bob\n[bob]\ntype = aor\n"
    "[hank]\ntype = endpoint\naors = hank\n[hank]\ntype = aor\n"
    "[ivy]\ntype = endpoint\naors = ivy\n[ivy]\ntype = aor\n";

// alice sees only the calls of lot a; erin, without parking applications, those of every lot. gina
// and ivy do not want to hear of their parked calls.
constexpr char phones[] =
    "[general]\nmessage_delay = 0\n"
    "[alice_phone]\ntype = phone\nline = alice\napplication = only_a\n[alice]\ntype = line\n"
    "[erin_phone]\ntype = phone\nline = erin\n[erin]\ntype = line\n"
    "[gina_phone]\ntype = phone\nline = gina\nshow_call_parking = no\n[gina]\ntype = line\n"
    "[bob_phone]\ntype = phone\nline = bob\n[bob]\ntype = line\n"
    "[ivy_phone]\ntype = phone\nline = ivy\nshow_call_parking = no\n[ivy]\ntype = line\n"
    "[only_a]\ntype = application\napplication = parking\nparkinglot = a\n";

// What the companion answers for the endpoints of pjsip.conf: hank is no phone of ours.
int endpoint_is_phone(const char* endpoint) {
  return std::string_view(endpoint) == "bob" || std::string_view(endpoint) == "ivy";
}

class parking_module : public testing::Test {
 protected:
  parking_module()
      : sip_port_(rig::free_port()),
        pjsip_port_(rig::free_port()),
        host_({{"sip.conf", "[alice]\n[carol]\n[frank]\n[gina]\n"},
               {"pjsip.conf", pjsip_conf},
               {"parking.conf", parking_conf},
               {"res_zorbel_phone.conf", phones}},
              rig::listening_on(pjsip_port_, sip_port_)) {}

  void SetUp() override {
    ASSERT_TRUE(host_.booted());
    ASSERT_EQ(load_module(), 0);
    ASSERT_EQ(kvex_register_pjsip_endpoint_is_zphone(endpoint_is_phone), 0);
  }
  void TearDown() override {
    for (const char* prefix : {"SIP/", "PJSIP/"}) hang_up(prefix);
    for (auto& call : calls_) {
      const rig::finished ended = call.get();
      EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
    }
    kvex_unregister_pjsip_endpoint_is_zphone();
    unload_module();
  }

  // A call from `user` to `exten`, parked there until it is hung up.
  void park(const std::string& user, const std::string& exten, bool pjsip = false) {
    const size_t before = parked_count();
    const std::string address = rig::listen_at(pjsip ? pjsip_port_ : sip_port_);
    calls_.push_back(std::async(std::launch::async, [address, user, exten] {
      return rig::run_sipp({.scenario = "dial.xml",
                            .host_address = address,
                            .user = user,
                            .keys = {"exten", exten}});
    }));
    ASSERT_TRUE(rig::wait_until([&] { return parked_count() > before; }));
  }

  static size_t parked_count() {
    const std::string reply = rig::run_action("Action: ParkedCalls\n");
    size_t count = 0;
    for (size_t at = 0; (at = reply.find("Event: ParkedCall\r\n", at)) != std::string::npos; ++at) {
      ++count;
    }
    return count;
  }

  // An INFO makes SIPp hang up.
  static void hang_up(const std::string& prefix) {
    for (const auto& channel : support::channels_named(prefix)) rig::send_info(*channel);
  }

  std::string lots_seen_by(const std::string& phone) {
    const ref<phone_user> user = phone_users_container().find(phone);
    if (!user) {
      ADD_FAILURE() << "no phone user " << phone;
      return "";
    }
    std::string response;
    handle_request_json_parkinglots_getlist(*user, json(), response, "p.lots");
    return response;
  }

  rig::held_clock clock_;
  int sip_port_;
  int pjsip_port_;
  rig::host host_;
  std::vector<std::future<rig::finished>> calls_;
};

// The lot as listed, with its calls, each given as "number space". SIPp's calls have no display
// name.
std::string lot(const std::string& name, const std::string& start, const std::string& stop,
                const std::string& timeout, const std::vector<std::string>& calls) {
  std::string listed;
  for (const std::string& call : calls) {
    const auto [number, space] = split_once(call, ' ');
    if (!listed.empty()) listed += ",";
    listed += format(R"({"from_caller_id_name":"","from_caller_id_number":"%.*s","duration":"0",)"
                     R"("lotnum":"%.*s","current_call_id":"@"})",
                     static_cast<int>(number.size()), number.data(),
                     static_cast<int>(space->size()), space->data());
  }
  return R"({"account_id":")" + name + R"(","parked_calls":{"parked_call":[)" + listed +
         R"(]},"parking_lot_stop":")" + stop + R"(","timeout":")" + timeout +
         R"(","parking_lot_start":")" + start + R"("})";
}

// The channels' names, which end in a number of the host's choice, as "@".
std::string without_channels(std::string text) {
  for (size_t at = 0; (at = text.find("\"current_call_id\":\"", at)) != std::string::npos;) {
    at += 19;
    text.replace(at, text.find('"', at) - at, "@");
  }
  return text;
}

TEST_F(parking_module, every_lot_is_listed_with_the_calls_that_the_phone_may_see) {
  park("carol", "700");
  park("frank", "800");
  park("carol", "800");
  const std::string lot_a = lot("a", "701", "702", "30", {"carol 701"});
  const std::string lot_b = lot("b", "801", "802", "45", {"frank 801", "carol 802"});
  const std::string empty_b = lot("b", "801", "802", "45", {});
  const auto listing = [](const std::string& lots) {
    return R"({"response":{"method":"p.lots","result":{"parking_lots":{"parking_lot":[)" + lots +
           "]}}}}";
  };
  EXPECT_EQ(without_channels(lots_seen_by("alice_phone")), listing(lot_a + "," + empty_b));
  EXPECT_EQ(without_channels(lots_seen_by("erin_phone")), listing(lot_a + "," + lot_b));
  EXPECT_NE(lots_seen_by("erin_phone").find(R"("current_call_id":"SIP/frank-)"), std::string::npos);
}

struct stack_case {
  const char* name;
  bool pjsip;
  const char* parker;  // Registered with a user agent of ours, and to be told.
  // Each registered at the same phone, told of nothing: "user user-agent".
  std::vector<std::string> others;
  // Calls whose notice would go to that phone, if it were sent.
  std::vector<hlv_parked_call_payload> untold;
};

void PrintTo(const stack_case& stack, std::ostream* out) { *out << stack.name; }

const stack_case stacks[] = {
    {"sip",
     false,
     "alice",
     {"frank Softphone 2.0", "gina Zorbel T41 2.1.0"},
     {{HLV_PARKED_CALL, "SIP/frank", 1},
      {HLV_PARKED_CALL, "SIP/gina", 2},
      {HLV_PARKED_CALL, "SIP/nobody", 3},
      {HLV_PARKED_CALL_TIMEOUT, "SIP/alice", 4},
      {HLV_PARKED_CALL_GIVEUP, "SIP/alice", 5},
      {HLV_PARKED_CALL, "sip/alice", 6},
      {HLV_PARKED_CALL, "IAX2/alice", 7},
      {HLV_PARKED_CALL, "", 8}}},
    {"pjsip",
     true,
     "bob",
     {"hank Zorbel T41 2.1.0", "ivy Zorbel T41 2.1.0"},
     {{HLV_PARKED_CALL, "PJSIP/hank", 1},
      {HLV_PARKED_CALL, "PJSIP/ivy", 2},
      {HLV_PARKED_CALL_TIMEOUT, "PJSIP/bob", 3},
      {HLV_PARKED_CALL, "pjsip/bob", 4}}},
};

class parked_notice : public parking_module, public testing::WithParamInterface<stack_case> {};

INSTANTIATE_TEST_SUITE_P(stack, parked_notice, testing::ValuesIn(stacks),
                         [](const auto& instance) { return instance.param.name; });

TEST_P(parked_notice, reaches_the_phone_that_parked_and_no_other) {
  const stack_case& stack = GetParam();
  phone::device device(
      phone::identity{},
      {.server = {"127.0.0.1", stack.pjsip ? pjsip_port_ : sip_port_}, .pjsip = stack.pjsip});
  ASSERT_EQ(line::register_device(device, stack.parker, "Zorbel T41 2.1.0"), 200);
  for (const std::string& other : stack.others) {
    const auto [user, agent] = split_once(other, ' ');
    ASSERT_EQ(line::register_device(device, std::string(user), std::string(*agent)), 200) << other;
  }

  // The stack sends in the order asked, so a notice wrongly sent here would arrive first.
  for (const hlv_parked_call_payload& each : stack.untold) handle_parked_call_message(each);
  park(stack.parker, "700", stack.pjsip);

  ASSERT_TRUE(device.wait_received([](const auto& received) { return !received.empty(); }));
  const std::vector<phone::sip_message> received = device.received();
  ASSERT_EQ(received.size(), 1u) << received[0].text();
  EXPECT_EQ(received[0].value("X-Event-Name"), "zorbel.parkingLot.parked");
  EXPECT_EQ(received[0].body, R"({"lotnumber":"701"})");
  EXPECT_TRUE(received[0].uri.starts_with("sip:" + std::string(stack.parker) + "@"))
      << received[0].uri;
}

}  // namespace
}  // namespace zorbel
