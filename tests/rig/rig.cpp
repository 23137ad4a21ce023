#include "tests/rig/rig.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "halvoran/manager.h"
#include "host/clock.h"

namespace rig {

scratch_folder::scratch_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zorbel-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

scratch_folder::~scratch_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void scratch_folder::write(const std::string& name, const std::string& text) const {
  const std::filesystem::path file = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto pause = std::chrono::milliseconds(1);;
       pause = std::min(pause * 2, limit / 50 + pause)) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(50)));
  }
}

held_clock::held_clock() { halvoran::clock_hold(); }

held_clock::~held_clock() { halvoran::clock_resume(); }

std::string run_action(const std::string& action) {
  static std::string replied;
  replied.clear();
  const hlv_manager_hook hook{"test", [](int, const char*, const char* text) {
                                replied += text;
                                return 0;
                              }};
  hlv_hook_send_action(&hook, action.c_str());
  return replied;
}

std::vector<std::map<std::string, std::string>> run_action_blocks(const std::string& action) {
  std::vector<std::map<std::string, std::string>> blocks;
  const std::string reply = run_action(action);
  std::map<std::string, std::string> current;
  size_t start = 0;
  for (size_t end; (end = reply.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = reply.substr(start, end - start);
    if (line.empty()) {
      blocks.push_back(std::move(current));
      current.clear();
      continue;
    }
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) current[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return blocks;
}

std::string listen_at(int port) { return "127.0.0.1:" + std::to_string(port); }

halvoran::host_settings listening_on(int pjsip_port, int sip_port) {
  halvoran::host_settings settings;
  if (pjsip_port != 0) settings.pjsip_listen = listen_at(pjsip_port);
  if (sip_port != 0) settings.sip_listen = listen_at(sip_port);
  return settings;
}

namespace {

// Whether a socket of that type can take the port on loopback now.
bool port_is_free(int type, int port) {
  const int fd = socket(AF_INET, type, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// Claims the port for the life of this process against every other test process that runs beside
// it. A port is free on the network only until its host binds it, so without the claim two
// processes could be handed one port in between. Each claim is a lock on the byte of that number in
// one file, and the system drops the locks when the process ends, however it ends.
bool claim(int port) {
  static std::set<int> claimed;
  static const int fd = [] {
    const auto file =
        std::filesystem::temp_directory_path() / ("zorbel-test-ports-" + std::to_string(getuid()));
    return open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }();
  if (fd < 0 || claimed.contains(port)) return false;
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = port;
  byte.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &byte) != 0) return false;
  claimed.insert(port);
  return true;
}

}  // namespace

// Below the system's range of ephemeral ports, so that no client socket of another test takes it
// meanwhile; free for UDP and TCP alike, since the listeners take both.
int free_port() {
  constexpr int first = 20000, count = 12000;
  static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  static std::mutex picking;
  const std::scoped_lock lock(picking);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int port = first + static_cast<int>(pick() % count);
    if (port_is_free(SOCK_STREAM, port) && port_is_free(SOCK_DGRAM, port) && claim(port))
      return port;
  }
  throw std::runtime_error("no free port");
}

bool udp_port_taken(int port) { return !port_is_free(SOCK_DGRAM, port); }

std::string wav_header(uint32_t seconds) {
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

host::host(std::initializer_list<std::pair<std::string, std::string>> files,
           halvoran::host_settings settings) {
  bool has_main_file = false;
  for (const auto& [name, text] : files) {
    folder_.write(name, text);
    has_main_file = has_main_file || name == "halvoran.conf";
  }
  if (!has_main_file) folder_.write("halvoran.conf", "[listen]\n");
  settings.config_directory = folder_.path();
  settings.var_directory = folder_.path() + "/var";
  mkdir(settings.var_directory.c_str(), 0700);
  booted_ = halvoran::boot(settings);
}

host::~host() {
  if (booted_) halvoran::shutdown();
}

}  // namespace rig
