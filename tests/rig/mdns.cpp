#include "tests/rig/mdns.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <sstream>

namespace rig {
namespace {

// The programs that make and enter namespaces; what runs inside is found on the path.
constexpr char unshare_program[] = "/usr/bin/unshare";
constexpr char nsenter_program[] = "/usr/bin/nsenter";

constexpr const char* names[] = {"here", "there"};
constexpr const char* interfaces[] = {"link0", "link1"};
// A documentation network: nothing outside the pair answers it.
constexpr const char* addresses[] = {"192.0.2.1/24", "192.0.2.2/24"};

// Holds namespaces of its own open, with a private /run and the loopback up, and prints its pid.
constexpr char anchor_script[] =
    "mount -t tmpfs tmpfs /run && mkdir -p /run/dbus && ip link set lo up && echo $$ && "
    "echo ready && exec sleep infinity";

std::string daemon_settings(const char* name, const char* interface) {
  return std::string("[server]\nhost-name=zorbel-") + name +
         "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" + interface +
         "\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
         "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
}

// Undoes avahi-browse's escapes of a name: a backslash and three decimal digits is that byte, a
// backslash and another character is that character.
std::string unescaped(const std::string& text) {
  std::string plain;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\' || at + 1 >= text.size()) {
      plain += text[at];
    } else if (at + 3 < text.size() && isdigit(text[at + 1]) && isdigit(text[at + 2]) &&
               isdigit(text[at + 3])) {
      plain += static_cast<char>(std::stoi(text.substr(at + 1, 3)));
      at += 3;
    } else {
      plain += text[++at];
    }
  }
  return plain;
}

// The quoted strings of a TXT field: "a=b" "c=d".
std::vector<std::string> txt_strings(const std::string& field) {
  std::vector<std::string> strings;
  for (size_t at = field.find('"'); at != std::string::npos; at = field.find('"', at + 1)) {
    std::string one;
    for (++at; at < field.size() && field[at] != '"'; ++at) {
      if (field[at] == '\\' && at + 1 < field.size()) ++at;
      one += field[at];
    }
    strings.push_back(one);
  }
  return strings;
}

}  // namespace

struct mdns_link::end {
  std::unique_ptr<child> anchor;
  std::string pid;
  std::unique_ptr<child> bus;
  std::unique_ptr<child> daemon;
};

mdns_link::mdns_link() {
  // Without the right to make namespaces (not root, or a sandbox that forbids it) this says so
  // at once.
  const auto tried = run({unshare_program, "--net", "--mount", "true"});
  if (tried.status != 0) {
    unavailable_ = "no namespaces: " + tried.err;
    return;
  }
  for (const side where : {here, there}) {
    unavailable_ = make_end(where);
    if (!unavailable_.empty()) return;
  }
  const auto joined =
      run(inside(here, {"ip", "link", "add", interfaces[here], "type", "veth", "peer", "name",
                        interfaces[there], "netns", ends_[there]->pid}));
  if (joined.status != 0) {
    unavailable_ = "no veth pair: " + joined.err;
    return;
  }
  for (const side where : {here, there}) {
    const auto raised = run(
        inside(where, {"sh", "-c",
                       std::string("ip addr add ") + addresses[where] + " dev " +
                           interfaces[where] + " && ip link set " + interfaces[where] + " up"}));
    if (raised.status != 0) {
      unavailable_ = "interface not raised: " + raised.err;
      return;
    }
    if (!start_daemon(where)) {
      unavailable_ =
          std::string("no avahi-daemon ") + names[where] + ": " + ends_[where]->daemon->err();
      return;
    }
  }
}

// The daemons go before their buses, and both before the namespaces.
mdns_link::~mdns_link() {
  for (auto& each : ends_) {
    if (!each) continue;
    each->daemon.reset();
    each->bus.reset();
  }
}

std::string mdns_link::make_end(side where) {
  auto made = std::make_unique<end>();
  made->anchor = std::make_unique<child>(
      std::vector<std::string>{unshare_program, "--net", "--mount", "sh", "-c", anchor_script});
  if (!made->anchor->wait_for_line("ready")) {
    return "no namespaces: " + made->anchor->err();
  }
  std::istringstream(made->anchor->out()) >> made->pid;
  ends_[where] = std::move(made);
  if (!start_bus(where)) return "no system bus: " + ends_[where]->bus->err();
  folder_.write(std::string(names[where]) + ".conf",
                daemon_settings(names[where], interfaces[where]));
  return "";
}

std::vector<std::string> mdns_link::inside(side where,
                                           const std::vector<std::string>& arguments) const {
  std::vector<std::string> command{nsenter_program, "-t", ends_[where]->pid, "-n", "-m", "--"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

bool mdns_link::start_bus(side where) {
  auto& bus = ends_[where]->bus;
  bus.reset();
  bus = std::make_unique<child>(
      inside(where, {"dbus-daemon", "--system", "--nofork", "--nopidfile", "--print-address"}));
  // It prints its address once it listens.
  return wait_until([&] { return !bus->out().empty(); });
}

void mdns_link::stop_bus(side where) {
  auto& bus = ends_[where]->bus;
  if (bus) bus->stop(SIGTERM);
  bus.reset();
}

bool mdns_link::start_daemon(side where) {
  auto& daemon = ends_[where]->daemon;
  daemon.reset();
  daemon = std::make_unique<child>(
      inside(where, {"avahi-daemon", "-f", folder_.path() + "/" + names[where] + ".conf",
                     "--no-drop-root", "--no-chroot", "--no-rlimits"}));
  // A client that can list services has found the daemon on the bus.
  return wait_until([&] { return run(inside(where, {"avahi-browse", "-at"})).status == 0; });
}

void mdns_link::stop_daemon(side where) {
  auto& daemon = ends_[where]->daemon;
  if (daemon) daemon->stop(SIGTERM);
  daemon.reset();
}

std::vector<mdns_link::service> mdns_link::browse(const std::string& type) const {
  std::vector<service> found;
  std::istringstream lines(run(inside(here, {"avahi-browse", "-rpt", type})).out);
  for (std::string line; std::getline(lines, line);) {
    // =;interface;protocol;name;type;domain;host;address;port;txt, where only txt may hold ';'.
    if (!line.starts_with("=;")) continue;
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 9) {
      const size_t next = line.find(';', at);
      if (next == std::string::npos) break;
      fields.push_back(line.substr(at, next - at));
      at = next + 1;
    }
    if (fields.size() < 9) continue;
    found.push_back({unescaped(fields[3]), fields[6], std::atoi(fields[8].c_str()),
                     txt_strings(line.substr(at))});
  }
  return found;
}

}  // namespace rig
