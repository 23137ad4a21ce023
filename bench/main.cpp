// The load driver: boots offices of simulated phones against the optimised host over loopback,
// tells its progress on standard error, and prints one table on standard output.
//
//   load_driver BUILD_DIRECTORY [PHONES [defaults|echo|boot]]
//
// PHONES (10,000 by default) is the large office; the small one is a tenth of it. The offices lie
// in BUILD_DIRECTORY/bench, the host is BUILD_DIRECTORY/bin/halvoran. 0 when every target held.
// "defaults" runs only the office of default settings, "echo" only the Echo round trips, "boot"
// only the boot of PHONES, for profiling them.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/host_process.h"
#include "bench/load.h"
#include "bench/office.h"

namespace bench {
namespace {

constexpr int at_once = 200;
constexpr int pool_threads = 8;
constexpr int default_phones = 500;
// What an office of default settings waits between chunks, and its most pool threads.
constexpr double default_delay = 0.005;
constexpr int default_threads = 4;
constexpr int echo_in_flight = 64;
constexpr auto echo_duration = std::chrono::seconds(5);
constexpr auto ready_limit = std::chrono::seconds(900);
constexpr double mebibyte = 1024.0 * 1024.0;

double mebibytes(long bytes) { return static_cast<double>(bytes) / mebibyte; }

__attribute__((format(printf, 1, 2))) std::string printed(const char* format, ...) {
  char text[512];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  return text;
}

struct row {
  std::string what, measured, target;
  bool met;
};

// One office under the load of its whole boot, then a reload.
struct office_run {
  boot_result boot;
  double cpu_per_phone = 0;  // Seconds of the host's CPU.
  double reload_seconds = 0;
  bool reloaded = false;
  memory configured, booted;
  double start_seconds = 0;
};

struct driver {
  std::string build;
  phone::authority signer{"Load Test Authority", 2048};
  std::vector<office_phone> phones;

  std::string folder(const std::string& name) const { return build + "/bench/" + name; }
  std::string binary() const { return build + "/bin/halvoran"; }

  std::unique_ptr<host_process> start(const std::string& name, int count,
                                      const office_settings& settings) {
    std::cerr << "Office of " << count << " phones (" << name << ")\n";
    write_office(folder(name), signer, phones, count, settings);
    auto host = std::make_unique<host_process>(binary(), folder(name), ready_limit);
    std::cerr << printed("  ready in %.1f s\n", host->boot_time().count());
    return host;
  }

  // The settings of an office that is measured: no pause between chunks, and a pool of a fixed
  // number of threads, so that the Echo-only run measures the host as the whole run does.
  static office_settings under_load(int port) {
    return {.port = port,
            .message_delay = "0",
            .initial_threads = std::to_string(pool_threads),
            .max_threads = std::to_string(pool_threads)};
  }

  office_run boot_office(const std::string& name, int count, int subnet,
                         echo_result* echoes = nullptr) {
    const int port = free_port();
    const auto host = start(name, count, under_load(port));
    office_run run{.configured = host->memory_now(), .start_seconds = host->boot_time().count()};
    if (!wait_until_answering(phones[0], port, subnet + 2)) throw std::runtime_error("no Echo");
    host->reset_peak();
    const double cpu_before = host->cpu_seconds();
    run.boot = boot_phones(phones, count, at_once, port, subnet, "boot");
    run.cpu_per_phone = (host->cpu_seconds() - cpu_before) / count;
    run.booted = host->memory_now();
    const auto reload_started = std::chrono::steady_clock::now();
    run.reloaded = host->command("module reload res_zorbel_phone");
    run.reload_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - reload_started).count();
    std::cerr << printed("  reload in %.2f s\n", run.reload_seconds);
    if (echoes) {
      std::cerr << "  Echo, " << echo_in_flight << " in flight\n";
      *echoes = echo_load(phones, echo_in_flight, port, subnet + 1, echo_duration);
    }
    return run;
  }

  echo_result echo_alone(int count, int subnet) {
    const int port = free_port();
    const auto host = start("echo", count, under_load(port));
    if (!wait_until_answering(phones[0], port, subnet + 2)) throw std::runtime_error("no Echo");
    return echo_load(phones, echo_in_flight, port, subnet + 1, echo_duration);
  }

  boot_result boot_with_defaults(int subnet) {
    const int port = free_port();
    const int count = std::min(default_phones, static_cast<int>(phones.size()));
    const auto host = start("defaults", count, {.port = port});
    if (!wait_until_answering(phones[0], port, subnet + 2)) throw std::runtime_error("no Echo");
    return boot_phones(phones, count, at_once, port, subnet, "boot");
  }
};

std::string machine() {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  long kilobytes = 0;
  meminfo >> name >> kilobytes;
  return printed("%ld cores, %.0f GiB of memory", sysconf(_SC_NPROCESSORS_ONLN),
                 static_cast<double>(kilobytes) / mebibyte);
}

std::string boots(const boot_result& boot) {
  std::string text = printed("%d of %d in %.1f s", boot.succeeded, boot.succeeded + boot.failed,
                             boot.elapsed.count());
  if (!boot.first_failure.empty()) text += " (first failure: " + boot.first_failure + ")";
  return text;
}

int run(const std::string& build, int large, const std::string& only) {
  if (!only.empty() && only != "defaults" && only != "echo" && only != "boot")
    throw std::invalid_argument("no such run: " + only);
  if (large < 1) throw std::invalid_argument("PHONES must be at least 1");
  // Each Echo in flight is a phone of its own, from the small office of a full run.
  const int echo_needs = only == "echo" ? echo_in_flight : only.empty() ? 10 * echo_in_flight : 0;
  if (large < echo_needs) {
    throw std::invalid_argument(
        printed("too few phones: Echo with %d in flight needs PHONES of at least %d",
                echo_in_flight, echo_needs));
  }
  const int small = large / 10;
  driver bench{.build = build};
  std::cerr << "Making " << large << " phone certificates\n";
  bench.phones = make_phones(bench.signer, large);

  // For profiling one part alone: "defaults" boots only the office of default settings.
  if (only == "defaults") {
    const boot_result defaults = bench.boot_with_defaults(30);
    std::cout << boots(defaults)
              << printed("; %.1f a second, %.1f pauses a phone\n",
                         defaults.succeeded / defaults.elapsed.count(), defaults.pauses_per_phone);
    return 0;
  }
  // "echo" runs only the Echo round trips, against an office of PHONES.
  if (only == "echo") {
    const echo_result alone = bench.echo_alone(large, 40);
    std::cout << printed("%.0f a second, %ld failed\n",
                         static_cast<double>(alone.answered) / alone.elapsed.count(), alone.failed);
    return 0;
  }
  // "boot" boots only an office of PHONES, with message_delay 0, and tells its memory.
  if (only == "boot") {
    const office_run alone = bench.boot_office("large", large, 20);
    std::cout << boots(alone.boot)
              << printed("; %.0f MiB configured, %.0f MiB at the peak, %.0f MiB once booted\n",
                         mebibytes(alone.configured.resident), mebibytes(alone.booted.peak),
                         mebibytes(alone.booted.resident));
    return 0;
  }
  echo_result echoes;
  const office_run few = bench.boot_office("small", small, 10, &echoes);
  const office_run many = bench.boot_office("large", large, 20);
  const boot_result defaults = bench.boot_with_defaults(30);

  std::vector<row> rows;
  const double cpu_ratio = many.cpu_per_phone / few.cpu_per_phone;
  rows.push_back({printed("%d phones boot, %d at a time, message_delay 0, %d pool threads", large,
                          at_once, pool_threads),
                  boots(many.boot) + printed("; CPU %.2f ms a phone, %.2f ms at %d: %.2fx",
                                             many.cpu_per_phone * 1e3, few.cpu_per_phone * 1e3,
                                             small, cpu_ratio),
                  "all succeed; at most 1.5x",
                  many.boot.failed == 0 && few.boot.failed == 0 && cpu_ratio <= 1.5});
  const double rate = defaults.succeeded / defaults.elapsed.count();
  const double allowed = default_threads / (defaults.pauses_per_phone * default_delay);
  rows.push_back(
      {printed("%d phones with default settings", default_phones),
       boots(defaults) + printed("; %.1f a second of %.1f that %d threads / (%.1f pauses x 5 ms) "
                                 "allow: %.0f%%",
                                 rate, allowed, default_threads, defaults.pauses_per_phone,
                                 100 * rate / allowed),
       "at least 85%", defaults.failed == 0 && rate >= 0.85 * allowed});
  const double reload_ratio = many.reload_seconds / few.reload_seconds;
  rows.push_back(
      {printed("reload with %d phones, lines and mailboxes", large),
       printed("%.2f s, %.2f s at %d: %.1fx", many.reload_seconds, few.reload_seconds, small,
               reload_ratio),
       "at most 15x; about 2 s or less",
       many.reloaded && few.reloaded && reload_ratio <= 15 && many.reload_seconds <= 2.5});
  const double echo_rate = static_cast<double>(echoes.answered) / echoes.elapsed.count();
  rows.push_back({printed("Echo round trips, %d in flight", echo_in_flight),
                  printed("%.0f a second, %ld failed", echo_rate, echoes.failed),
                  "about 6,000 a second", echoes.failed == 0 && echo_rate >= 5500});
  rows.push_back({printed("host memory with %d phones configured", large),
                  printed("%.0f MiB (%.0f MiB once booted)", mebibytes(many.configured.resident),
                          mebibytes(many.booted.resident)),
                  "under 200 MiB", mebibytes(many.configured.resident) < 200});
  rows.push_back({"host memory at the peak of their boot",
                  printed("%.0f MiB", mebibytes(many.booted.peak)), "under 1 GiB",
                  mebibytes(many.booted.peak) < 1024});

  std::cout << "\nOn " << machine()
            << printed("; the host started the %d-phone office in %.1f s", large,
                       many.start_seconds)
            << ".\n\n| what | measured | target | met |\n|---|---|---|---|\n";
  bool all_met = true;
  for (const row& each : rows) {
    std::cout << "| " << each.what << " | " << each.measured << " | " << each.target << " | "
              << (each.met ? "yes" : "**no**") << " |\n";
    all_met = all_met && each.met;
  }
  return all_met ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int count, char** words) {
  if (count < 2) {
    std::cerr << "usage: load_driver BUILD_DIRECTORY [PHONES [defaults|echo|boot]]\n";
    return 2;
  }
  try {
    return bench::run(words[1], count > 2 ? std::stoi(words[2]) : 10000, count > 3 ? words[3] : "");
  } catch (const std::exception& failure) {
    std::cerr << "load_driver: " << failure.what() << "\n";
    return 2;
  }
}
