#include "bench/load.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "tests/phone/device.h"

namespace bench {
namespace {

using clock_type = std::chrono::steady_clock;

// Generous: the phones wait on a host that is under load from everyone else.
constexpr auto answer_limit = std::chrono::seconds(60);

std::string address_of(int subnet, int index) {
  const int number = index + 1;
  return "127." + std::to_string(subnet) + "." + std::to_string(number / 250) + "." +
         std::to_string(number % 250 + 1);
}

std::unique_ptr<phone::device> device_of(const office_phone& each, int port, int subnet,
                                         int index) {
  return std::make_unique<phone::device>(
      phone::copy_of(each.who), phone::device_options{.local = {address_of(subnet, index), 0},
                                                      .server = {"127.0.0.1", port},
                                                      .limit = answer_limit});
}

// What went wrong with an answer; empty when it is a good one.
std::string trouble(const char* step, const std::optional<phone::answer>& answer) {
  if (!answer) return std::string(step) + ": no answer";
  if (!answer->problem.empty()) return std::string(step) + ": " + answer->problem;
  if (answer->error != 0) return std::string(step) + ": error " + std::to_string(answer->error);
  return "";
}

// The pauses that the server made between the chunks of an answer.
long pauses_of(const std::optional<phone::answer>& answer) {
  return answer && !answer->chunks.empty() ? static_cast<long>(answer->chunks.size()) - 1 : 0;
}

// Handshake, token and configuration; what went wrong, or empty. Adds the answers' pauses.
std::string boot_one(const office_phone& each, int port, int subnet, int index, long& pauses) {
  const auto device = device_of(each, port, subnet, index);
  const auto shaken = device->handshake();
  if (std::string problem = trouble("handshake", shaken); !problem.empty()) return problem;
  const auto token = device->token({.username = each.username, .pin = each.pin});
  if (std::string problem = trouble("token", token); !problem.empty()) return problem;
  const auto document = device->config();
  if (std::string problem = trouble("configuration", document); !problem.empty()) return problem;
  if (!document->body.starts_with("<config>")) return "configuration: not a document";
  pauses += pauses_of(shaken) + pauses_of(token) + pauses_of(document);
  return "";
}

// Tells on standard error, twice a second, how far `done` has come, until it reaches `total`.
class progress {
 public:
  progress(std::string label, const std::atomic<int>& done, const std::atomic<int>& failed,
           int total)
      : shower_([label = std::move(label), &done, &failed, total](const std::stop_token& stop) {
          const auto started = clock_type::now();
          while (!stop.stop_requested()) {
            const double seconds =
                std::chrono::duration<double>(clock_type::now() - started).count();
            std::fprintf(stderr, "\r  %s: %d of %d, %d failed, %.1f s ", label.c_str(), done.load(),
                         total, failed.load(), seconds);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
          }
          std::fprintf(stderr, "\n");
        }) {}

 private:
  std::jthread shower_;
};

}  // namespace

boot_result boot_phones(const std::vector<office_phone>& phones, int count, int at_once, int port,
                        int subnet, const std::string& label) {
  std::atomic<int> next{0}, done{0}, failed{0};
  std::atomic<long> pauses{0};
  std::mutex lock;
  boot_result result;
  const auto started = clock_type::now();
  {
    const progress shown(label, done, failed, count);
    {
      std::vector<std::jthread> workers;
      const int threads = std::max(0, std::min(at_once, count));
      workers.reserve(threads);
      for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
          for (int index; (index = next++) < count;) {
            long own_pauses = 0;
            std::string problem;
            try {
              problem = boot_one(phones[index], port, subnet, index, own_pauses);
            } catch (const std::exception& failure) {
              problem = failure.what();
            }
            pauses += own_pauses;
            if (!problem.empty()) {
              ++failed;
              const std::scoped_lock hold(lock);
              if (result.first_failure.empty()) {
                result.first_failure = phones[index].who.mac + " " + problem;
              }
            }
            ++done;
          }
        });
      }
    }
    // The time ends with the last phone, not with the progress line's pause.
    result.elapsed = clock_type::now() - started;
  }
  result.failed = failed;
  result.succeeded = count - result.failed;
  if (result.succeeded > 0) result.pauses_per_phone = double(pauses) / result.succeeded;
  return result;
}

bool wait_until_answering(const office_phone& any, int port, int subnet) {
  const auto device = device_of(any, port, subnet, 0);
  const auto until = clock_type::now() + answer_limit;
  while (clock_type::now() < until) {
    const auto reply = device->echo("ready?");
    if (reply && reply->problem.empty()) return true;
  }
  return false;
}

echo_result echo_load(const std::vector<office_phone>& phones, int in_flight, int port, int subnet,
                      std::chrono::seconds duration) {
  std::atomic<long> answered{0}, failed{0};
  std::vector<std::unique_ptr<phone::device>> devices;
  devices.reserve(std::max(0, in_flight));
  for (int i = 0; i < in_flight; ++i) devices.push_back(device_of(phones[i], port, subnet, i));
  const auto started = clock_type::now();
  const auto until = started + duration;
  {
    std::vector<std::jthread> workers;
    workers.reserve(devices.size());
    for (auto& device : devices) {
      workers.emplace_back([&, own = device.get()] {
        const std::string body = "ping from " + own->who().mac;
        while (clock_type::now() < until) {
          const auto reply = own->echo(body);
          if (reply && reply->problem.empty() && reply->body == body) {
            ++answered;
          } else {
            ++failed;
          }
        }
      });
    }
  }
  return {answered, failed, clock_type::now() - started};
}

}  // namespace bench
