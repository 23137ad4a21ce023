// The host killed outright while phones boot, again and again, each time at a moment drawn at
// random: during its own start now and then, else a random pause after a random number of the
// phones' steps were answered. Each start brings two more phones to boot while those before go on.
// The database opens at every start, and a phone that holds its token goes on with the session it
// has, never needing another handshake.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "tests/faults/office.h"

namespace {

constexpr int kills = 20;
constexpr int phones_a_start = 2;
constexpr int phones = phones_a_start * (kills + 1);
// KILL_SEED sets another.
constexpr unsigned default_seed = 1701;
constexpr int steps_a_boot = 3;    // Handshake, token, configuration.
constexpr int steps_going_on = 2;  // Verify, configuration.

// A phone across the restarts: what it holds, and what went wrong with it.
struct booting_phone {
  std::unique_ptr<phone::device> device;
  bool has_token = false;
  std::string fault;  // The first time that a phone with a token was turned away.
  std::string last;   // How its last boot ended short of the token.
};

// One round of phone `which`: with a token it goes on (verify, then its configuration), without
// one it boots from the start. A missing answer is the kill's doing; an error to a phone with a
// token is a fault.
void run_round(booting_phone& phone, int which, std::atomic<int>& answered) {
  phone::device& device = *phone.device;
  if (phone.has_token) {
    const std::string session = device.session();
    const auto verified = device.verify();
    if (!verified) return;
    ++answered;
    if (verified->error != 0 || verified->session != session) {
      phone.fault = faults::failure_of("verify", verified) + ", session " + verified->session +
                    " for " + session;
      return;
    }
    const auto document = device.config();
    if (!document) return;
    ++answered;
    if (document->error != 0) phone.fault = faults::failure_of("config", document);
    return;
  }
  const auto shaken = device.handshake();
  phone.last = faults::failure_of("handshake", shaken);
  if (!phone.last.empty()) return;
  ++answered;
  const auto token = device.token({.username = faults::line_of(which)});
  phone.last = faults::failure_of("token", token);
  if (!phone.last.empty()) return;
  ++answered;
  phone.has_token = true;
  if (device.config()) ++answered;
}

TEST(kill, phones_with_a_token_go_on_without_a_handshake_after_each_kill) {
  const char* const asked = std::getenv("KILL_SEED");
  const unsigned seed = asked ? static_cast<unsigned>(std::atol(asked)) : default_seed;
  std::cout << "kill seed " << seed << "\n";
  std::mt19937 random(seed);
  faults::office office(phones);
  std::vector<booting_phone> booting(phones);
  for (int which = 0; which < phones; ++which) {
    // Short waits: a phone whose host was killed gives up soon and tries again after the start.
    booting[which].device = office.phone(which, {}, std::chrono::seconds(4));
  }

  for (int round = 0; round <= kills; ++round) {
    office.launch();
    if (round < kills && std::uniform_int_distribution(0, 3)(random) == 0) {
      const auto pause = std::chrono::milliseconds(std::uniform_int_distribution(0, 400)(random));
      std::this_thread::sleep_for(pause);
      office.stop(SIGKILL);
      std::cout << "round " << round << ": killed " << pause.count() << " ms into the start\n";
      continue;
    }
    ASSERT_TRUE(office.ready()) << "start " << round << "\n" << office.host().err();
    const int present = std::min(phones, phones_a_start * (round + 1));
    std::atomic<int> answered = 0, finished = 0;
    int steps = 0;
    std::vector<std::thread> running;
    for (int which = 0; which < present; ++which) {
      steps += booting[which].has_token ? steps_going_on : steps_a_boot;
      running.emplace_back([&, which] {
        run_round(booting[which], which, answered);
        ++finished;
      });
    }
    // The last start is not killed: every phone finishes in it.
    if (round < kills) {
      const int kill_after = std::uniform_int_distribution(0, steps)(random);
      // The pause puts the kill anywhere between two answers, also in a step's midst.
      const auto pause = std::chrono::milliseconds(std::uniform_int_distribution(0, 150)(random));
      rig::wait_until([&] { return answered >= kill_after || finished == present; },
                      std::chrono::seconds(60));
      std::this_thread::sleep_for(pause);
      office.stop(SIGKILL);
      std::cout << "round " << round << ": killed after " << answered << " answers\n";
    }
    for (auto& each : running) each.join();
    const std::string log = office.host().err();
    EXPECT_EQ(log.find("Unable to open the database"), std::string::npos) << round << "\n" << log;
    EXPECT_EQ(log.find("Database: "), std::string::npos) << round << "\n" << log;
  }

  for (int which = 0; which < phones; ++which) {
    EXPECT_EQ(booting[which].fault, "") << faults::name_of(which);
    EXPECT_TRUE(booting[which].has_token) << faults::name_of(which) << " " << booting[which].last;
    EXPECT_EQ(faults::configuration_of(*booting[which].device, which), "")
        << faults::name_of(which);
  }
  if (HasFailure()) std::cout << office.host().err();
  office.stop(SIGTERM);
}

}  // namespace
