// A phone's line played by SIPp: registered at the host, then taking the host's call with one of
// the scenarios of tests/api/sipp/.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "tests/rig/process.h"
#include "tests/rig/rig.h"
#include "tests/rig/sipp.h"

namespace zorbel::line {

// The header of a WAV file of `seconds` of 8 kHz 16-bit mono, which is all that playback reads of
// a sound; the samples themselves are left out.
inline std::string wav_header(uint32_t seconds) {
  std::string header;
  const auto word = [&](uint32_t value, int bytes) {
    for (int each = 0; each < bytes; ++each) header += static_cast<char>(value >> (8 * each));
  };
  const uint32_t data = seconds * 16000;
  header += "RIFF";
  word(36 + data, 4);
  header += "WAVEfmt ";
  word(16, 4);
  word(1, 2);      // PCM
  word(1, 2);      // mono
  word(8000, 4);   // samples a second
  word(16000, 4);  // bytes a second
  word(2, 2);
  word(16, 2);
  header += "data";
  word(data, 4);
  return header;
}

// Whether something listens on that UDP port of 127.0.0.1.
inline bool udp_port_taken(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
  close(fd);
  return taken;
}

// Registers `user` from `port` at the stack at `host_address`; SIPp's end.
inline rig::finished register_at(const std::string& host_address, const std::string& user,
                                 const std::string& password, int port) {
  return rig::run_sipp({.scenario = "register.xml",
                        .host_address = host_address,
                        .user = user,
                        .password = password,
                        .port = port,
                        .keys = {"expires", "300", "ua", "Zorbel T42 1.0"}});
}

// Runs `scenario` as `user` on `port`, with pairs of -key, and returns once SIPp listens: a call
// sent sooner would be refused by the port. The future gives SIPp's end.
inline std::future<rig::finished> answer_at(const std::string& host_address,
                                            const std::string& scenario, const std::string& user,
                                            int port, const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {
      "/usr/bin/sipp",
      "-sf",
      std::string(std::getenv("TEST_SOURCE_DIR")) + "/tests/api/sipp/" + scenario,
      "-m",
      "1",
      "-i",
      "127.0.0.1",
      "-p",
      std::to_string(port),
      "-s",
      user,
      "-t",
      "u1",
      "-nostdin",
      "-timeout",
      "30s",
      "-timeout_error"};
  for (size_t each = 0; each + 1 < keys.size(); each += 2) {
    arguments.insert(arguments.end(), {"-key", keys[each], keys[each + 1]});
  }
  arguments.push_back(host_address);
  auto running = std::async(std::launch::async, [arguments] { return rig::run(arguments); });
  rig::wait_until([port] { return udp_port_taken(port); });
  return running;
}

}  // namespace zorbel::line
