// The simulated phone: a device with an identity of its own that speaks SIP over UDP or TCP to
// the server's SIP stack and the phone protocol to the server's phone module, as a phone in the
// field would. It answers the server's MESSAGE requests 200 OK, assembles the server's chunked
// messages, and offers a request/response core on which the requests of the protocol are built,
// together with the lower steps (chunks, single MESSAGEs, raw bytes) for tests that send what no
// phone should.
//
// One thread drives a device; its own reading thread only collects. Every wait is bounded by
// `device_options::limit`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/phone/certificates.h"
#include "tests/phone/protocol.h"
#include "tests/phone/sip.h"
#include "tests/phone/transport.h"

namespace phone {

// What a phone's user enters for its configuration requests; empty values are not sent.
struct credentials {
  std::string username;
  std::string pin;
  std::string config_password;
};

struct device_options {
  transport_kind transport = transport_kind::udp;
  endpoint local;   // The phone's own address; port 0 takes any free one.
  endpoint server;  // The SIP stack's listener.
  // Whether `server` is the PJSIP stack, whose answers over TCP come in chunks of 900.
  bool pjsip = true;
  std::string user;  // The user of its SIP URIs; the MAC address when empty.
  std::string model = "T41";
  std::string firmware = "2.1.0";
  size_t chunk_size = 400;  // Body characters of each chunk that the phone sends.
  std::chrono::milliseconds limit = std::chrono::seconds(10);
};

class device {
 public:
  // Opens the transport; throws when it cannot.
  device(identity who, device_options options);
  device(const device&) = delete;
  device& operator=(const device&) = delete;
  ~device();

  const identity& who() const { return identity_; }
  const device_options& options() const { return options_; }
  const endpoint& local() const;
  // "Zorbel T41 2.1.0"
  std::string user_agent() const;

  // What the last successful handshake gave; empty before.
  const std::string& session() const { return session_; }
  const bytes& pass() const { return pass_; }
  const std::string& token_requirements() const { return token_requirements_; }
  const std::string& userlist_requirements() const { return userlist_requirements_; }
  // Lets a test speak for a session it did not shake hands for.
  void assume_session(std::string id, bytes pass);

  // The protocol. Each returns the server's whole answer, opened, or none when none came within
  // the bound. A handshake answered without error and with a pass that opens takes its session.
  std::optional<answer> handshake();
  std::optional<answer> echo(std::string_view body);
  std::optional<answer> ping();
  std::optional<answer> file(std::string_view name);
  // The configuration requests. A token answered without error becomes the phone's token, which
  // config() and verify() present unless they are given another.
  std::optional<answer> token(const credentials& given = {});
  std::optional<answer> config(const std::optional<std::string>& token = std::nullopt);
  std::optional<answer> verify(const std::optional<std::string>& token = std::nullopt);
  std::optional<answer> userlist(std::string_view config_password = "");
  const std::string& config_token() const { return config_token_; }
  // Lets a test present a token it did not ask for, or a phone restore one it kept.
  void assume_token(std::string token) { config_token_ = std::move(token); }
  // The next whole event of that name that the server pushed, opened; none within the bound.
  std::optional<answer> await_event(std::string_view name);
  // Sends a request of `type` on the session (unless it is one that needs none) with the
  // further protocol headers `extra`, its body and secret headers encrypted when `salted`.
  std::optional<answer> request(std::string_view type, std::string_view body,
                                const headers& extra = {}, bool salted = true);

  // The steps of `request`, for tests that bend them.
  std::string next_id();
  // RequestType, ID, MACAddress and, when `with_session`, Session.
  headers request_fields(std::string_view type, std::string_view id, bool with_session) const;
  std::vector<chunk> chunks_of(headers fields, std::string_view body, bool salted) const;
  // Sends one chunk as a MESSAGE. The final SIP status, 0 when none came within the bound.
  int send(const chunk& piece);
  // The whole answer with that ID, opened; none when it did not come within the bound.
  std::optional<answer> await_answer(std::string_view id);

  // SIP. A MESSAGE to the server's "proxy" with this phone's SIP headers and the chunk's.
  sip_message message_of(const chunk& piece) const;
  // Sends a request and waits for its final response, retransmitting over UDP: its status, 0
  // when none came within the bound.
  int send_sip(const sip_message& request);
  // Sends bytes as they are; false when the transport refuses them.
  bool send_raw(std::string_view data);

  // Every MESSAGE of the server so far, in arrival order.
  std::vector<sip_message> received() const;
  // Waits until `condition` holds for the MESSAGEs received; false when it did not within the
  // bound.
  bool wait_received(const std::function<bool(const std::vector<sip_message>&)>& condition) const;

 private:
  void on_bytes(std::string_view data, const endpoint& from);
  void on_request(const sip_message& request, const endpoint& from);
  // The first whole message that `matches`, taken out and opened.
  std::optional<answer> await_whole(const std::function<bool(const answer&)>& matches);
  std::string sip_uri(std::string_view user, const endpoint& where) const;
  const std::string& sip_user() const;

  identity identity_;
  device_options options_;
  std::string tag_;
  std::string session_;
  bytes pass_;
  std::string token_requirements_;
  std::string userlist_requirements_;
  std::string config_token_;
  unsigned next_id_ = 1;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::map<std::string, int> statuses_;  // Final status by Via branch of our requests.
  std::set<std::string> seen_;           // The server's requests, by Call-ID, CSeq and branch.
  std::vector<sip_message> received_;
  assembler assembler_;
  std::vector<answer> whole_;  // Whole answers that nobody has awaited yet.

  std::unique_ptr<transport> link_;  // Last, so that its thread stops first.
};

}  // namespace phone
