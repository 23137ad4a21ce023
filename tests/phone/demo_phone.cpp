// One simulated phone that provisions itself against a running server and tells each step: the
// handshake, the token, the configuration document it received, and then any push that comes.
//
//   demo_phone ADDRESS:PORT SIP_USER MAC KEY.pem CERTIFICATE.pem USERNAME PIN [SECONDS]
//
// SIP_USER is the user of its SIP URIs, which names the endpoint of the phones' message context.
// It waits up to SECONDS (30 by default) for pushes, then ends. 0 when it got its configuration.
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/phone/device.h"

namespace {

constexpr char prefix[] = "[demo phone] ";

void say(const std::string& text) { std::cout << prefix << text << std::endl; }

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

phone::private_key key_of(const std::string& pem) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), -1), BIO_free);
  return phone::private_key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
}

// What went wrong with an answer; empty when it is a good one.
std::string trouble(const std::optional<phone::answer>& answer) {
  if (!answer) return "no answer";
  if (!answer->problem.empty()) return answer->problem;
  if (answer->error != 0) return "error " + std::to_string(answer->error) + " " + answer->body;
  return "";
}

int run(int count, char** words) {
  if (count < 8) {
    std::cerr << "usage: demo_phone ADDRESS:PORT SIP_USER MAC KEY.pem CERTIFICATE.pem USERNAME "
                 "PIN [SECONDS]\n";
    return 2;
  }
  const std::string server = words[1];
  const size_t colon = server.rfind(':');
  const phone::endpoint where{server.substr(0, colon), std::stoi(server.substr(colon + 1))};
  const std::string mac = words[3];
  phone::private_key key = key_of(file_text(words[4]));
  if (!key) {
    std::cerr << prefix << "cannot read the key " << words[4] << "\n";
    return 1;
  }
  phone::device device({mac, std::move(key), file_text(words[5])},
                       phone::device_options{.server = where, .user = words[2]});

  say("handshake with " + server + " as MAC " + mac);
  const auto shaken = device.handshake();
  if (const std::string problem = trouble(shaken); !problem.empty()) {
    say("handshake failed: " + problem);
    return 1;
  }
  say("session " + device.session() + "; the server asks for: " + device.token_requirements());

  say(std::string("token request as user ") + words[6] + " with its PIN");
  const auto token = device.token({.username = words[6], .pin = words[7]});
  if (const std::string problem = trouble(token); !problem.empty()) {
    say("token refused: " + problem);
    return 1;
  }
  say("token " + device.config_token());

  const auto document = device.config();
  if (const std::string problem = trouble(document); !problem.empty()) {
    say("configuration refused: " + problem);
    return 1;
  }
  say("configuration received, " + std::to_string(document->body.size()) + " bytes:");
  std::cout << document->body << std::flush;

  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(count > 8 ? std::stoi(words[8]) : 30);
  say("waiting for pushes; try: halvoran -C build/office -x \"zorbel_phones reconfigure all\"");
  while (std::chrono::steady_clock::now() < until) {
    if (const auto pushed = device.await_event("zorbel.config.update")) {
      say("told to reconfigure: " + pushed->body);
      const auto again = device.config();
      say(trouble(again).empty()
              ? "configuration fetched again, " + std::to_string(again->body.size()) + " bytes"
              : "configuration refused: " + trouble(again));
    }
  }
  say("done");
  return 0;
}

}  // namespace

int main(int count, char** words) {
  try {
    return run(count, words);
  } catch (const std::exception& failure) {
    std::cerr << prefix << failure.what() << "\n";
    return 1;
  }
}
