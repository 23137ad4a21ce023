// What the tests share: a folder of their own, a host booted in it, and waiting on conditions.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/service.h"

namespace rig {

// A fresh folder below the system's temporary one, removed with everything in it at the end.
class scratch_folder {
 public:
  scratch_folder();
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  ~scratch_folder();

  const std::string& path() const { return path_; }
  // Writes `text` to the file `name` below the folder, creating folders on the way.
  void write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// Polls `condition` until it holds or `limit` has passed. True when it held. The limit only bounds
// a failure, so it is generous: a machine that runs many tests at once may be slow.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

// Holds the host's clock for as long as it lives, so that only clock_advance moves it: a test that
// counts whole seconds is not surprised by a second of real time that begins meanwhile.
class held_clock {
 public:
  held_clock();
  held_clock(const held_clock&) = delete;
  held_clock& operator=(const held_clock&) = delete;
  ~held_clock();
};

// Runs a manager action in the booted host as a module would, and returns its reply: every block
// that it answered, joined. One thread at a time.
std::string run_action(const std::string& action);

// The same reply, one map of headers ("Name: value" lines) a block, in order; a last block without
// its blank line is left out.
std::vector<std::map<std::string, std::string>> run_action_blocks(const std::string& action);

// "127.0.0.1:port".
std::string listen_at(int port);

// Host settings whose SIP stacks listen on those ports of 127.0.0.1; a port of 0 leaves that stack
// off.
halvoran::host_settings listening_on(int pjsip_port, int sip_port = 0);

// A free port on 127.0.0.1 for TCP and UDP alike, as far as can be told now. While this process
// runs, no other call here and no other test process is handed it.
int free_port();

// Whether something listens on that UDP port of 127.0.0.1, as a peer that must be ready before
// the host sends to it does.
bool udp_port_taken(int port);

// The header of a WAV file of `seconds` of 8 kHz 16-bit mono, which is all that playback reads of
// a sound; the samples themselves are left out.
std::string wav_header(uint32_t seconds);

// The host, booted in this process on the files of a scratch folder. Loads no module unless
// `module_directory` is set. Only one may exist at a time.
class host {
 public:
  // `files` is pairs of name and text; halvoran.conf is written when it is not among them.
  host(std::initializer_list<std::pair<std::string, std::string>> files = {},
       halvoran::host_settings settings = {});
  host(const host&) = delete;
  host& operator=(const host&) = delete;
  ~host();

  bool booted() const { return booted_; }
  const scratch_folder& folder() const { return folder_; }

 private:
  scratch_folder folder_;
  bool booted_ = false;
};

}  // namespace rig
