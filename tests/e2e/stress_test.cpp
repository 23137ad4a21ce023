// Everything at once on the real binary: phones boot and call the app-server API while the module
// is reloaded, the configuration is changed and reloaded, the console lists and a manager client
// runs the module's actions; then the module is unloaded and loaded again under the same traffic.
// Nothing may hang: no step of any worker may stay unfinished for long, every phone is served
// afterwards, and the host stops on SIGTERM, still under traffic, with status 0 and no report of
// its sanitizers. ZORBEL_STRESS_ROUNDS sets how many reloads and how many unloads there are (2 when
// unset).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/text.h"
#include "tests/phone/device.h"
#include "tests/rig/manager_client.h"
#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace {

constexpr int phone_count = 6;
// How long a step may stay unfinished before the office counts as hung. Generous: a sanitized host
// under this load is slow, but a hung one never comes back.
constexpr auto hung_after = std::chrono::seconds(60);

int rounds() {
  const char* given = std::getenv("ZORBEL_STRESS_ROUNDS");
  return given && std::atoi(given) > 0 ? std::atoi(given) : 2;
}

const phone::authority& trusted() {
  static const phone::authority made("Stress Test Authority", 1024);
  return made;
}

const phone::identity& identity_of(int which) {
  static const std::vector<phone::identity> made = [] {
    std::vector<phone::identity> each;
    each.reserve(phone_count);
    for (int i = 0; i < phone_count; ++i) {
      each.push_back(trusted().issue(phone::random_mac(), {.bits = 1024}));
    }
    return each;
  }();
  return made[which];
}

std::string name_of(int which) { return "phone" + std::to_string(which); }

// Each phone has a line, a pin for the app-server API and an agent in the host's queue. The second
// version of the office changes every line and adds a phone, so that a pass that reads it really
// replaces objects while phones are being served.
std::string office(bool second) {
  std::string text =
      "[lan]\ntype = network\ncidr = 127.0.0.0/8\nregistration_address = 127.0.0.1\n";
  if (second)
    text +=
        "[spare]\ntype = phone\nmac = 0000000000AA\nline = spare_line\n[spare_line]\n"
        "type = line\n";
  for (int i = 0; i < phone_count; ++i) {
    const std::string phone_name = name_of(i);
    const char* const name = phone_name.c_str();
    text += support::format(
        "[%s]\ntype = phone\nmac = %s\npin = 100%d\nline = %s_line\nnetwork = lan\n"
        "application = %s_agent\n"
        "[%s_line]\ntype = line\nexten = 20%d\nsecret = secret%d%s\n"
        "[%s_agent]\ntype = application\napplication = queue\nqueue = support\n"
        "location = SIP/%s_line\npermission = details\n",
        name, identity_of(i).mac.c_str(), i, name, name, name, i, i, second ? "b" : "", name, name);
  }
  return text;
}

// What the workers share: the step that each is in and since when, to name the one that hangs, and
// how many steps each has completed.
class progress {
 public:
  explicit progress(size_t workers) : current_(workers), since_(workers), done_(workers) {}

  void begin(size_t worker, std::string step) {
    const std::scoped_lock hold(lock_);
    current_[worker] = std::move(step);
    since_[worker] = std::chrono::steady_clock::now();
  }
  void end(size_t worker) {
    const std::scoped_lock hold(lock_);
    current_[worker].clear();
    ++done_[worker];
  }
  std::vector<unsigned> done() const {
    const std::scoped_lock hold(lock_);
    return done_;
  }
  // The steps unfinished for longer than `limit`, one a line; empty when there are none.
  std::string stuck(std::chrono::steady_clock::duration limit) const {
    const std::scoped_lock hold(lock_);
    const auto now = std::chrono::steady_clock::now();
    std::string text;
    for (size_t worker = 0; worker < current_.size(); ++worker) {
      if (!current_[worker].empty() && now - since_[worker] > limit) {
        text += "  " + current_[worker] + "\n";
      }
    }
    return text;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> current_;
  std::vector<std::chrono::steady_clock::time_point> since_;
  std::vector<unsigned> done_;
};

// What the console runs besides the changes of the module; a configuration reload among them
// meets each change of the module too.
constexpr const char* listings[] = {
    "zorbel_phones show phones",
    "zorbel_phones show phone phone0",
    "zorbel_phones show lines",
    "zorbel_phones show sessions",
    "config reload",
    "zorbel_phones show networks",
    "zorbel_phones show applications",
    "zorbel_phones show tokens",
    "zorbel_phones reconfigure all",
    "zorbel_phones show settings",
    "zorbel_phones show status phone1",
    "zorbel_phones show line phone2_line",
};

constexpr const char* actions[] = {
    "Action: KVEXShowPhones\r\n",
    "Action: KVEXShowIncidents\r\n",
    "Action: ZorbelPhoneReconfigure\r\nPhoneName: phone0\r\n",
    "Action: ZorbelPhoneReconfigureAll\r\n",
    "Action: QueueStatus\r\n",
};

// Workers: the phones, then the console's listings, the manager client, and last the one that
// changes the module.
constexpr size_t console_worker = phone_count;
constexpr size_t manager_worker = phone_count + 1;
constexpr size_t changer = phone_count + 2;

class stress : public testing::Test {
 protected:
  stress() : port_(rig::free_port()), sip_port_(rig::free_port()), manager_port_(rig::free_port()) {
    folder_.write("halvoran.conf", "[listen]\npjsip = 127.0.0.1:" + std::to_string(port_) +
                                       "\nsip = 127.0.0.1:" + std::to_string(sip_port_) +
                                       "\nmanager = 127.0.0.1:" + std::to_string(manager_port_) +
                                       "\n[manager]\nusername = admin\nsecret = sesame\n");
    folder_.write("pjsip.conf",
                  "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n");
    folder_.write("queues.conf", "[support]\nmember = SIP/carol,Carol\n");
    folder_.write("trust.pem", trusted().certificate());
    folder_.write("server.pem", trusted().certificate());
    write_office(false);
  }

  void SetUp() override {
    host_ = std::make_unique<rig::child>(
        std::vector<std::string>{HALVORAN_BINARY, "-C", folder_.path()});
    ASSERT_TRUE(host_->wait_for_line("Halvoran ready")) << host_->err();
  }

  void TearDown() override {
    traffic_ = false;
    for (std::thread& each : workers_) each.join();
  }

  // The SIP channel driver's context for messages moves too, and the module's routing with it.
  void write_office(bool second) const {
    folder_.write("sip.conf",
                  std::string("[general]\naccept_outofcall_message = yes\n"
                              "auth_message_requests = no\noutofcall_message_context = ") +
                      (second ? "phones_over_sip_b" : "phones_over_sip_a") + "\n");
    folder_.write("res_zorbel_phone.conf",
                  "[general]\nmessage_delay = 0\ntrust_certificate = " + folder_.path() +
                      "/trust.pem\nserver_certificate = " + folder_.path() + "/server.pem\n" +
                      office(second));
  }

  rig::finished console(const std::string& command) const {
    return rig::run({HALVORAN_BINARY, "-C", folder_.path(), "-x", command});
  }

  // Boots phone `which` afresh and calls the API; false at the first step that was not answered
  // as it should be. `step` is told of each step first; each is bounded by the phone's own limit.
  // Phones come over UDP and TCP to the PJSIP stack, and over UDP to the SIP channel driver.
  bool boot_and_call(int which, const std::function<void(std::string)>& step) const {
    const bool pjsip = which % 3 != 2;
    phone::device device(
        phone::copy_of(identity_of(which)),
        phone::device_options{.transport = pjsip && which % 2 ? phone::transport_kind::tcp
                                                              : phone::transport_kind::udp,
                              .server = {"127.0.0.1", pjsip ? port_ : sip_port_},
                              .pjsip = pjsip,
                              .user = pjsip ? "phones" : "",
                              .limit = std::chrono::seconds(5)});
    const auto fine = [](const std::optional<phone::answer>& got) {
      return got && got->error == 0 && got->problem.empty();
    };
    step("handshake");
    if (!fine(device.handshake())) return false;
    step("token");
    if (!fine(device.token({.username = name_of(which) + "_line"}))) return false;
    step("config");
    if (!fine(device.config())) return false;
    const std::string credentials = "X-Zorbel-AppServer-Digest-Auth=" + name_of(which) + ":100" +
                                    std::to_string(which) + "\r\n";
    const std::string parameters = "{\"account_id\":\"" + name_of(which) + "_line\"}";
    for (const char* method : {"test.kvex.api.echo", "vimbrel.users.presence.getInfo",
                               "vimbrel.users.callQueues.getList"}) {
      step(method);
      const std::string body = "{\"request\":{\"method\":\"" + std::string(method) +
                               "\",\"parameters\":" + parameters + "}}";
      const auto answered = device.request("HalvoranRequest", credentials + body);
      if (!answered || !answered->body.starts_with("HTTP/1.1 200 OK")) return false;
    }
    return true;
  }

  // Runs `each_round` on a thread of its own until the traffic stops. A round that throws, as a
  // phone does that cannot connect to a host that stopped, is over.
  void add_worker(size_t worker, std::function<void(size_t round)> each_round) {
    workers_.emplace_back([this, worker, each_round = std::move(each_round)] {
      for (size_t round = 0; traffic_; ++round) {
        try {
          each_round(round);
        } catch (const std::exception&) {
        }
      }
      shared_.end(worker);
    });
  }

  void start_traffic() {
    for (int which = 0; which < phone_count; ++which) {
      add_worker(which, [this, which](size_t) {
        const bool settled = settled_;
        const bool booted = boot_and_call(which, [&](const std::string& step) {
          shared_.end(which);
          shared_.begin(which, name_of(which) + ": " + step);
        });
        if (booted && settled) served_[which] = true;
      });
    }
    add_worker(console_worker, [this](size_t round) {
      const char* command = listings[round % std::size(listings)];
      shared_.begin(console_worker, std::string("console: ") + command);
      console(command);
      shared_.end(console_worker);
    });
    add_worker(manager_worker, [this, client = std::make_shared<rig::manager_client>(manager_port_),
                                logged_in = false](size_t round) mutable {
      if (!logged_in) {
        shared_.begin(manager_worker, "manager: Login");
        logged_in = client->log_in();
      }
      const char* action = actions[round % std::size(actions)];
      shared_.begin(manager_worker, std::string("manager: ") + action);
      client->action(action);
      shared_.end(manager_worker);
    });
  }

  // Runs `command` once every worker of the traffic has moved on since the last change, so that
  // each change meets requests in flight. False when the console refused it.
  bool change(const std::string& command) {
    const std::vector<unsigned> before = shared_.done();
    rig::wait_until(
        [&] {
          const std::vector<unsigned> now = shared_.done();
          for (size_t worker = 0; worker < changer; ++worker) {
            if (now[worker] <= before[worker]) return false;
          }
          return true;
        },
        hung_after);
    shared_.begin(changer, "console: " + command);
    const rig::finished done = console(command);
    shared_.end(changer);
    return done.status == 0;
  }

  // Runs `body`, and ends the host if any step stays unfinished for too long meanwhile, so that
  // whatever waits on the host returns. What was stuck; empty when nothing was.
  std::string unless_hung(const std::function<void()>& body) {
    std::atomic<bool> finished = false;
    std::string stuck;
    std::thread watch([&] {
      while (!finished && (stuck = shared_.stuck(hung_after)).empty()) {
        rig::wait_until([&] { return finished.load(); }, std::chrono::seconds(1));
      }
      if (!stuck.empty()) kill(host_->pid(), SIGKILL);
    });
    body();
    finished = true;
    watch.join();
    return stuck;
  }

  int port_;
  int sip_port_;
  int manager_port_;
  rig::scratch_folder folder_;
  std::unique_ptr<rig::child> host_;
  progress shared_{changer + 1};
  std::atomic<bool> traffic_ = true;
  // Whether the module has been changed for the last time, and which phones were served since.
  std::atomic<bool> settled_ = false;
  std::atomic<bool> served_[phone_count] = {};
  std::vector<std::thread> workers_;
};

TEST_F(stress, the_office_boots_reloads_and_unloads_under_traffic_without_hanging) {
  start_traffic();
  std::vector<std::string> refused;
  const auto run = [&](const std::string& command) {
    if (!change(command)) refused.push_back(command);
  };
  const std::string stuck = unless_hung([&] {
    for (int round = 0; round < rounds(); ++round) {
      write_office(round % 2 == 0);
      run("module reload res_zorbel_phone");
      write_office(round % 2 != 0);
      run("config reload");
    }
    for (int round = 0; round < rounds(); ++round) {
      run("module unload res_pjsip_endpoint_identifier_kvex");
      run("module unload res_zorbel_phone");
      run("module load res_zorbel_phone");
      run("module load res_pjsip_endpoint_identifier_kvex");
    }
    settled_ = true;
    // The module is back whole: every phone boots and is served.
    rig::wait_until(
        [&] { return std::ranges::all_of(served_, [](auto& each) { return each.load(); }); },
        2 * hung_after);
  });
  ASSERT_EQ(stuck, "") << host_->err();
  for (const std::string& command : refused) ADD_FAILURE() << "refused: " << command;
  for (int which = 0; which < phone_count; ++which) {
    EXPECT_TRUE(served_[which]) << name_of(which) << " was not served afterwards";
  }

  // It stops under traffic too.
  auto stopped = std::async(std::launch::async, [&] { return host_->stop(SIGTERM); });
  if (stopped.wait_for(hung_after) != std::future_status::ready) {
    ADD_FAILURE() << "the host did not stop on SIGTERM";
    kill(host_->pid(), SIGKILL);
  }
  EXPECT_EQ(stopped.get(), 0) << host_->err();
  for (const char* report : {"Sanitizer", "runtime error:"}) {
    EXPECT_EQ(host_->err().find(report), std::string::npos) << host_->err();
  }
}

}  // namespace
