// What the end-to-end tests of the app-server methods share: the real binary booted once for a
// test file on an office of its files, with both SIP stacks and the manager interface listening; a
// simulated phone that has shaken hands on the PJSIP stack and sends requests for any phone of
// the office by its credentials; and the host's state read from outside, by its CLI, its manager
// interface, its database and its files. One test thread at a time.
#pragma once

#include <gtest/gtest.h>
#include <jansson.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/phone/device.h"
#include "tests/rig/manager_client.h"
#include "tests/rig/process.h"
#include "tests/rig/rig.h"

namespace app_office {

inline const phone::authority& trusted() {
  static const phone::authority made("App Office Authority", 1024);
  return made;
}

// The phone that sends every request; its MAC is that of the phone "alice".
inline const phone::identity& desk_phone() {
  static const phone::identity made = trusted().issue(phone::random_mac(), {.bits = 1024});
  return made;
}

inline constexpr char answer_prefix[] = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n\r\n";

// The value of a header line of a manager block; "" when absent.
inline std::string header_of(const std::string& block, const std::string& name) {
  const std::string start = name + ": ";
  for (size_t line = 0; line < block.size();) {
    const size_t end = block.find("\r\n", line);
    if (block.compare(line, start.size(), start) == 0) {
      return block.substr(line + start.size(), end - line - start.size());
    }
    if (end == std::string::npos) break;
    line = end + 2;
  }
  return "";
}

// The blocks of `blocks` whose Event is `event`.
inline std::vector<std::string> events(const std::vector<std::string>& blocks,
                                       const std::string& event) {
  std::vector<std::string> found;
  for (const std::string& block : blocks) {
    if (header_of(block, "Event") == event) found.push_back(block);
  }
  return found;
}

// A value of a JSON document by its path of member names and array indexes ("a.b.0.c"), as
// compact JSON text; "<absent>" when there is no such value or the text is not JSON.
inline std::string json_at(const std::string& document, const std::string& path) {
  json_t* const root = json_loads(document.c_str(), JSON_DECODE_ANY, nullptr);
  const json_t* value = root;
  for (size_t start = 0; value && start <= path.size() && !path.empty();) {
    size_t end = path.find('.', start);
    if (end == std::string::npos) end = path.size();
    const std::string step = path.substr(start, end - start);
    value = json_is_array(value) ? json_array_get(value, std::strtoul(step.c_str(), nullptr, 10))
                                 : json_object_get(value, step.c_str());
    start = end + 1;
  }
  char* const text = value ? json_dumps(value, JSON_COMPACT | JSON_ENCODE_ANY) : nullptr;
  std::string taken = text ? text : "<absent>";
  std::free(text);
  json_decref(root);
  return taken;
}

// The host as a test file shares it. `files` maps names below the folder to their texts;
// halvoran.conf, the certificates and the module's [general] section are added. `office` is the
// rest of res_zorbel_phone.conf.
class host {
 public:
  host(const std::map<std::string, std::string>& files, const std::string& office)
      : pjsip_port_(rig::free_port()),
        sip_port_(rig::free_port()),
        manager_port_(rig::free_port()) {
    folder_.write("halvoran.conf", "[listen]\npjsip = " + rig::listen_at(pjsip_port_) +
                                       "\nsip = " + rig::listen_at(sip_port_) +
                                       "\nmanager = " + rig::listen_at(manager_port_) +
                                       "\n[manager]\nusername = admin\nsecret = sesame\n");
    folder_.write("trust.pem", trusted().certificate());
    folder_.write("server.pem", trusted().certificate());
    folder_.write("res_zorbel_phone.conf",
                  "[general]\ntrust_certificate = " + folder_.path() +
                      "/trust.pem\nserver_certificate = " + folder_.path() +
                      "/server.pem\nmessage_delay = 0\n" + office);
    for (const auto& [name, text] : files) folder_.write(name, text);
    process_ = std::make_unique<rig::child>(
        std::vector<std::string>{HALVORAN_BINARY, "-C", folder_.path()});
    if (!process_->wait_for_line("Halvoran ready")) return;
    manager_ = std::make_unique<rig::manager_client>(manager_port_);
    if (!manager_->log_in()) return;
    phone_ = std::make_unique<phone::device>(
        phone::copy_of(desk_phone()),
        phone::device_options{.server = {"127.0.0.1", pjsip_port_}, .user = "phones"});
    const auto shaken = phone_->handshake();
    booted_ = shaken && shaken->error == 0 && shaken->problem.empty();
  }
  host(const host&) = delete;
  host& operator=(const host&) = delete;
  ~host() {
    phone_.reset();
    manager_.reset();
    const int status = process_->stop(SIGTERM);
    EXPECT_EQ(status, 0) << process_->err();
  }

  bool booted() const { return booted_; }
  const std::string& path() const { return folder_.path(); }
  int pjsip_port() const { return pjsip_port_; }
  int sip_port() const { return sip_port_; }
  std::string log() const { return process_->err(); }
  phone::device& phone() { return *phone_; }
  rig::manager_client& manager() { return *manager_; }

  // The document that answers a request sent with the credential "name:secret"; the answer's
  // prefix and its closing line ends are taken off. "<none>" when no answer came.
  std::string ask(const std::string& credential, const std::string& request) {
    const auto answered = phone_->request(
        "HalvoranRequest", "X-Zorbel-AppServer-Digest-Auth=" + credential + "\r\n" + request);
    if (!answered) return "<none>";
    std::string body = answered->body;
    if (!body.starts_with(answer_prefix)) return "<no prefix> " + body;
    body.erase(0, sizeof answer_prefix - 1);
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.pop_back();
    return body;
  }

  // What `halvoran -x` prints for the command.
  std::string cli(const std::string& command) const {
    return rig::run({HALVORAN_BINARY, "-C", folder_.path(), "-x", command}).out;
  }

  // A value that the host's database keeps; "<absent>" when it has none. Read with SQLite itself.
  std::string stored(const std::string& family, const std::string& key) const {
    sqlite3* raw = nullptr;
    sqlite3_open_v2((folder_.path() + "/var/halvoran.db").c_str(), &raw, SQLITE_OPEN_READONLY,
                    nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> database(raw, sqlite3_close);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(raw, "SELECT value FROM entries WHERE family = ?1 AND key = ?2", -1, &query,
                       nullptr);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(query, sqlite3_finalize);
    sqlite3_bind_text(query, 1, family.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(query, 2, key.c_str(), -1, SQLITE_TRANSIENT);
    if (!query || sqlite3_step(query) != SQLITE_ROW) return "<absent>";
    return reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
  }

 private:
  rig::scratch_folder folder_;
  int pjsip_port_;
  int sip_port_;
  int manager_port_;
  std::unique_ptr<rig::child> process_;
  std::unique_ptr<rig::manager_client> manager_;
  std::unique_ptr<phone::device> phone_;
  bool booted_ = false;
};

// A JSON request of `method` with these parameters (a JSON object's text).
inline std::string json_request(const std::string& method, const std::string& parameters = "{}") {
  return "{\"request\":{\"method\":\"" + method + "\",\"parameters\":" + parameters + "}}";
}

inline std::string json_success(const std::string& method) {
  return "{\"response\":{\"method\":\"" + method + "\",\"result\":{\"success\":{}}}}";
}

// "CODE DETAIL" of a JSON error document's error, its message less the table's text; "" for a
// document without one.
inline std::string error_of(const std::string& document) {
  const std::string code = json_at(document, "response.errors.error.code");
  std::string message = json_at(document, "response.errors.error.message");
  if (code == "<absent>") return "";
  if (message.size() >= 2 && message.front() == '"')
    message = message.substr(1, message.size() - 2);
  const size_t colon = message.find(": ");
  return code + " " + (colon == std::string::npos ? message : message.substr(colon + 2));
}

// A call from SIPp that runs `scenario` (a path below the source folder) against the host until
// it ends, or until the object goes, which ends SIPp. `extra` are further arguments of SIPp.
class sipp_call {
 public:
  sipp_call(const std::string& scenario, const std::string& user, int port,
            std::vector<std::string> extra = {}) {
    const char* const source = std::getenv("TEST_SOURCE_DIR");
    std::vector<std::string> arguments = {"/usr/bin/sipp",
                                          "-sf",
                                          std::string(source ? source : ".") + "/" + scenario,
                                          "-m",
                                          "1",
                                          "-i",
                                          "127.0.0.1",
                                          "-p",
                                          std::to_string(rig::free_port()),
                                          "-s",
                                          user,
                                          "-nostdin",
                                          "-timeout",
                                          "30s",
                                          "-timeout_error"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(rig::listen_at(port));
    process_ = std::make_unique<rig::child>(arguments);
  }
  // Waits for SIPp's end: 0 when every step of the scenario went as written.
  int finished() { return process_->stop(0); }
  std::string log() const { return process_->out() + process_->err(); }

 private:
  std::unique_ptr<rig::child> process_;
};

}  // namespace app_office
