#include "bench/office.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

namespace fs = std::filesystem;

// Small keys: the host's work per handshake hardly depends on them, and 10,000 must be made.
constexpr int phone_key_bits = 1024;

std::string numbered(const char* prefix, int index) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%05d", prefix, index);
  return text;
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A phone section, its line and the line's mailbox, whose PIN the phone takes as its own.
void add_phone(std::string& module, std::string& mailboxes, int index, const office_phone& each) {
  const std::string name = numbered("phone", index), line = numbered("line", index);
  module += "[" + name + "]\ntype = phone\nfull_name = Phone " + std::to_string(index) +
            "\nmac = " + each.who.mac + "\npin = voicemail\nline = " + line + "\nnetwork = lan\n[" +
            line + "]\ntype = line\nexten = " + each.username + "\nsecret = secret" +
            std::to_string(index) + "\nmailbox = " + each.username + "@default\n";
  mailboxes += each.username + " => " + each.pin + ",Phone " + std::to_string(index) + "\n";
}

}  // namespace

std::vector<office_phone> make_phones(const phone::authority& signer, int count) {
  std::vector<office_phone> phones(count);
  std::atomic<int> next{0};
  std::vector<std::jthread> makers;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
    makers.emplace_back([&] {
      for (int index; (index = next++) < count;) {
        char mac[13];
        std::snprintf(mac, sizeof mac, "02BE%08X", index);
        phones[index] = {signer.issue(mac, {.bits = phone_key_bits}),
                         std::to_string(100000 + index), std::to_string(1000 + index % 9000)};
      }
    });
  }
  return phones;
}

void write_office(const std::string& folder, const phone::authority& signer,
                  const std::vector<office_phone>& phones, int count,
                  const office_settings& settings) {
  const fs::path top(folder);
  fs::remove_all(top);
  fs::create_directories(top / "var");
  fs::permissions(top / "var", fs::perms::owner_all);
  write_file(top / "halvoran.conf",
             "[listen]\npjsip = 127.0.0.1:" + std::to_string(settings.port) + "\n");
  write_file(top / "pjsip.conf",
             "[phones]\ntype = endpoint\ncontext = kvex_pjsip_message_context\n");
  write_file(top / "trust.pem", signer.certificate());
  write_file(top / "server.pem", signer.certificate());

  std::string module = "[general]\ntrust_certificate = " + (top / "trust.pem").string() +
                       "\nserver_certificate = " + (top / "server.pem").string() +
                       "\nconfig_auth = pin\nservice_discovery_enabled = no\n";
  const auto set = [&](const char* key, const std::string& value) {
    if (!value.empty()) module += std::string(key) + " = " + value + "\n";
  };
  set("message_delay", settings.message_delay);
  set("transaction_initial_threads", settings.initial_threads);
  set("transaction_max_threads", settings.max_threads);
  module += "[lan]\ntype = network\ncidr = 127.0.0.0/8\nregistration_address = 127.0.0.1\n";
  std::string mailboxes = "[default]\n";
  for (int index = 0; index < count; ++index) add_phone(module, mailboxes, index, phones[index]);
  write_file(top / "res_zorbel_phone.conf", module);
  write_file(top / "voicemail.conf", mailboxes);
}

int free_port() {
  for (int tries = 0; tries < 100; ++tries) {
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(tcp, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      close(tcp);
      continue;
    }
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    const bool free = bind(udp, reinterpret_cast<sockaddr*>(&address), size) == 0;
    close(udp);
    close(tcp);
    if (free) return ntohs(address.sin_port);
  }
  throw std::runtime_error("no free port");
}

}  // namespace bench
