// The DNS-SD announcement of the real binary, seen by avahi-browse through a real avahi-daemon on a
// private link: its name and TXT records follow the settings at each reload, a collision with other
// machines' services moves on to a name that none of them holds, and the service comes back after
// the daemon returns. Without a daemon, or without even a bus, the host starts and stops as usual.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/rig/mdns.h"
#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace {

using rig::mdns_link;

constexpr char type[] = "_zorbelproxy._udp";
constexpr char our_host[] = "zorbel-here.local";

class announcement : public testing::Test {
 protected:
  void SetUp() override {
    if (!link_.unavailable().empty()) {
      GTEST_SKIP() << "skipped: no private link for DNS-SD (" << link_.unavailable() << ")";
    }
  }

  // An orderly stop also unloads the module, which withdraws the service and ends its thread.
  void TearDown() override {
    if (host_) {
      EXPECT_EQ(host_->stop(SIGTERM), 0) << host_->err();
    }
  }

  // `general` is the module's section general.
  void boot(const std::string& general) {
    folder_.write("halvoran.conf", "[listen]\npjsip = " + rig::listen_at(rig::free_port()) + "\n");
    folder_.write("res_zorbel_phone.conf", "[general]\n" + general);
    host_ = std::make_unique<rig::child>(
        link_.inside(mdns_link::here, {HALVORAN_BINARY, "-C", folder_.path()}));
    ASSERT_TRUE(host_->wait_for_line("Halvoran ready")) << host_->err();
  }

  void reload(const std::string& general) {
    folder_.write("res_zorbel_phone.conf", "[general]\n" + general);
    const auto done =
        rig::run(link_.inside(mdns_link::here, {HALVORAN_BINARY, "-C", folder_.path(), "-x",
                                                "module reload res_zorbel_phone"}));
    ASSERT_EQ(done.status, 0) << done.out << done.err;
  }

  // Our service once the daemon here has resolved it under `name` and no other name; nothing when
  // that did not happen in time.
  std::optional<mdns_link::service> announced(const std::string& name) {
    std::optional<mdns_link::service> ours;
    rig::wait_until([&] {
      ours.reset();
      int names = 0;
      for (const auto& each : link_.browse(type)) {
        if (each.host != our_host) continue;
        ++names;
        if (each.name == name) ours = each;
      }
      return ours && names == 1;
    });
    return ours;
  }

  static std::vector<std::string> sorted(std::vector<std::string> strings) {
    std::sort(strings.begin(), strings.end());
    return strings;
  }

  // A service of another machine on the link, established under `name`.
  std::unique_ptr<rig::child> publish_there(const std::string& name) {
    auto made = std::make_unique<rig::child>(link_.inside(
        mdns_link::there, {"avahi-publish", "-s", name, type, "5060", "serviceType=other"}));
    // It reports on its standard error.
    const std::string established = "Established under name '" + name + "'\n";
    EXPECT_TRUE(rig::wait_until([&] { return made->err().find(established) != std::string::npos; }))
        << made->err();
    return made;
  }

  mdns_link link_;
  rig::scratch_folder folder_;
  std::unique_ptr<rig::child> host_;
};

TEST_F(announcement, name_port_and_txt_records_follow_the_settings_at_each_reload) {
  struct step {
    const char* general;
    const char* name;
    int port;
    std::vector<std::string> txt;
  };
  const step steps[] = {
      {"service_name = Zorbel Office\nmdns_address = 192.0.2.1\nmdns_port = 5070\n"
       "mdns_transport = tcp\n",
       "Zorbel Office",
       5070,
       {"serviceType=halvoran", "sipUrl=sip:proxy@192.0.2.1:5070;transport=tcp"}},
      // The port is the number that the text begins with, in 16 bits; the URL keeps the text.
      {"service_name = Zorbel Annex\nmdns_address = pbx.example.org\nmdns_port = 70000x\n",
       "Zorbel Annex",
       70000 - 65536,
       {"serviceType=halvoran", "sipUrl=sip:proxy@pbx.example.org:70000x"}},
      {"service_name = Zorbel Plain\n", "Zorbel Plain", 5060, {"serviceType=halvoran"}},
  };
  for (const step& each : steps) {
    SCOPED_TRACE(each.name);
    if (&each == steps) {
      ASSERT_NO_FATAL_FAILURE(boot(each.general));
    } else {
      ASSERT_NO_FATAL_FAILURE(reload(each.general));
    }
    const auto ours = announced(each.name);
    ASSERT_TRUE(ours) << host_->err();
    EXPECT_EQ(ours->port, each.port);
    EXPECT_EQ(sorted(ours->txt), each.txt);
  }
}

TEST_F(announcement, collisions_move_on_to_a_name_that_nobody_holds) {
  // Another machine holds the configured name and its first alternative already.
  const auto first = publish_there("Zorbel Office");
  const auto second = publish_there("Zorbel Office #2");
  ASSERT_NO_FATAL_FAILURE(boot("service_name = Zorbel Office\n"));
  EXPECT_TRUE(announced("Zorbel Office #3")) << host_->err();
}

struct departure {
  const char* name;
  bool bus_too;  // The bus goes with the daemon, so that not even a client can be made meanwhile.
};

class after_a_departure : public announcement, public testing::WithParamInterface<departure> {};

TEST_P(after_a_departure, the_service_comes_back_under_the_current_name) {
  ASSERT_NO_FATAL_FAILURE(boot("service_name = Zorbel Office\n"));
  ASSERT_TRUE(announced("Zorbel Office")) << host_->err();
  link_.stop_daemon(mdns_link::here);
  if (GetParam().bus_too) link_.stop_bus(mdns_link::here);
  // Nothing runs to announce it to.
  ASSERT_NO_FATAL_FAILURE(reload("service_name = Zorbel Moved\n"));
  if (GetParam().bus_too) {
    ASSERT_TRUE(link_.start_bus(mdns_link::here));
  }
  ASSERT_TRUE(link_.start_daemon(mdns_link::here));
  // A client that waits for the daemon announces when it comes back; one that could not be made
  // again is made at the next reload.
  if (GetParam().bus_too) {
    ASSERT_NO_FATAL_FAILURE(reload("service_name = Zorbel Moved\n"));
  }
  EXPECT_TRUE(announced("Zorbel Moved")) << host_->err();
}

INSTANTIATE_TEST_SUITE_P(departures, after_a_departure,
                         testing::Values(departure{"daemon", false},
                                         departure{"daemon_and_bus", true}),
                         [](const auto& each) { return std::string(each.param.name); });

struct absence {
  const char* name;
  bool bus;  // Whether the system bus is there, without the daemon.
};

class without_a_daemon : public announcement, public testing::WithParamInterface<absence> {};

TEST_P(without_a_daemon, the_host_starts_and_the_service_follows_the_daemon) {
  link_.stop_daemon(mdns_link::here);
  if (!GetParam().bus) link_.stop_bus(mdns_link::here);
  ASSERT_NO_FATAL_FAILURE(boot("service_name = Zorbel Office\n"));
  ASSERT_NO_FATAL_FAILURE(reload("service_name = Zorbel Office\n"));
  if (!GetParam().bus) {
    ASSERT_TRUE(link_.start_bus(mdns_link::here));
  }
  ASSERT_TRUE(link_.start_daemon(mdns_link::here));
  // A client that waits for the daemon announces when it comes; one that could not even be made
  // is made again at the next reload.
  if (!GetParam().bus) {
    ASSERT_NO_FATAL_FAILURE(reload("service_name = Zorbel Office\n"));
  }
  EXPECT_TRUE(announced("Zorbel Office")) << host_->err();
}

INSTANTIATE_TEST_SUITE_P(absences, without_a_daemon,
                         testing::Values(absence{"bus_only", true}, absence{"nothing", false}),
                         [](const auto& each) { return std::string(each.param.name); });

}  // namespace
