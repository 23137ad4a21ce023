#include "tests/phone/device.h"

#include <algorithm>

namespace phone {
namespace {

constexpr auto first_retransmission = std::chrono::milliseconds(500);
constexpr auto longest_retransmission = std::chrono::seconds(4);

// The requests that a phone sends before it has a session.
constexpr std::string_view sessionless[] = {"Handshake", "Echo", "Preconfig"};

std::string random_text() { return hex(random_salt()); }

void add_unless_empty(headers& fields, const char* name, std::string_view value) {
  if (!value.empty()) fields.push_back({name, std::string(value)});
}

}  // namespace

device::device(identity who, device_options options)
    : identity_(std::move(who)), options_(std::move(options)), tag_(random_text()) {
  link_ = std::make_unique<transport>(
      options_.transport, options_.local, options_.server,
      [this](std::string_view data, const endpoint& from) { on_bytes(data, from); });
  link_->start();
}

// The transport goes first, as the last member, and link_ names it until its reader has stopped:
// a request that arrives meanwhile is answered through it. Resetting link_ would empty it first.
device::~device() = default;

const endpoint& device::local() const { return link_->local(); }

std::string device::user_agent() const {
  return "Zorbel " + options_.model + " " + options_.firmware;
}

void device::assume_session(std::string id, bytes pass) {
  session_ = std::move(id);
  pass_ = std::move(pass);
}

std::optional<answer> device::handshake() {
  std::optional<answer> reply = request("Handshake", identity_.certificate, {}, false);
  if (!reply || reply->error != 0 || !reply->problem.empty()) return reply;
  const std::optional<bytes> block = unbase64(reply->field(field::password));
  const std::optional<bytes> pass = block ? rsa_decrypt(*identity_.key, *block) : std::nullopt;
  if (!pass || pass->size() != 40 || reply->session.empty()) {
    reply->problem = "the handshake gave no session or no pass that opens";
    return reply;
  }
  session_ = reply->session;
  pass_ = *pass;
  token_requirements_ = reply->field(field::token_requirements);
  userlist_requirements_ = reply->field(field::userlist_requirements);
  return reply;
}

std::optional<answer> device::echo(std::string_view body) {
  return request("Echo", body, {}, false);
}

std::optional<answer> device::ping() { return request("PingRequest", "", {}, false); }

std::optional<answer> device::file(std::string_view name) {
  return request("FileRequest", "file://" + std::string(name), {}, true);
}

std::optional<answer> device::token(const credentials& given) {
  headers extra;
  add_unless_empty(extra, field::username, given.username);
  add_unless_empty(extra, field::password, given.pin);
  add_unless_empty(extra, field::config_password, given.config_password);
  std::optional<answer> reply = request("TokenRequest", "", extra, true);
  if (reply && reply->error == 0 && reply->problem.empty()) {
    const auto token = reply->secrets.find(field::config_token);
    if (token != reply->secrets.end()) config_token_ = token->second;
  }
  return reply;
}

std::optional<answer> device::config(const std::optional<std::string>& token) {
  headers extra;
  add_unless_empty(extra, field::config_token, token.value_or(config_token_));
  return request("ConfigRequest", "", extra, true);
}

std::optional<answer> device::verify(const std::optional<std::string>& token) {
  headers extra;
  add_unless_empty(extra, field::config_token, token.value_or(config_token_));
  return request("VerifyRequest", "", extra, true);
}

std::optional<answer> device::userlist(std::string_view config_password) {
  headers extra;
  add_unless_empty(extra, field::config_password, config_password);
  return request("UserlistRequest", "", extra, true);
}

std::optional<answer> device::await_event(std::string_view name) {
  return await_whole([&](const answer& each) {
    return each.field(field::response_type).empty() && each.field(field::request_type).empty() &&
           each.field(field::event_name) == name;
  });
}

std::optional<answer> device::request(std::string_view type, std::string_view body,
                                      const headers& extra, bool salted) {
  const std::string id = next_id();
  const bool with_session = std::ranges::find(sessionless, type) == std::end(sessionless);
  headers fields = request_fields(type, id, with_session);
  fields.insert(fields.end(), extra.begin(), extra.end());
  for (const chunk& piece : chunks_of(std::move(fields), body, salted)) {
    const int status = send(piece);
    if (status < 200 || status >= 300) return std::nullopt;  // The module will not hear of it.
  }
  return await_answer(id);
}

std::string device::next_id() { return std::to_string(next_id_++); }

headers device::request_fields(std::string_view type, std::string_view id,
                               bool with_session) const {
  headers fields{{field::request_type, std::string(type)}, {field::id, std::string(id)}};
  if (with_session) fields.push_back({field::session, session_});
  fields.push_back({field::mac, identity_.mac});
  return fields;
}

std::vector<chunk> device::chunks_of(headers fields, std::string_view body, bool salted) const {
  return request_chunks(std::move(fields), body, options_.chunk_size, pass_,
                        salted ? std::optional(random_salt()) : std::nullopt);
}

int device::send(const chunk& piece) { return send_sip(message_of(piece)); }

std::optional<answer> device::await_answer(std::string_view id) {
  // The server numbers its own requests as a phone does, so an event may share an answer's ID.
  return await_whole(
      [&](const answer& each) { return each.id == id && each.field(field::event_name).empty(); });
}

std::optional<answer> device::await_whole(const std::function<bool(const answer&)>& matching) {
  std::unique_lock lock(lock_);
  if (!changed_.wait_for(lock, options_.limit,
                         [&] { return std::ranges::any_of(whole_, matching); })) {
    return std::nullopt;
  }
  const auto found = std::ranges::find_if(whole_, matching);
  answer reply = std::move(*found);
  whole_.erase(found);
  lock.unlock();
  const bool tcp_answers = options_.transport == transport_kind::tcp && options_.pjsip;
  if (reply.problem.empty()) open(reply, pass_, server_chunk_size(reply.salted, tcp_answers));
  return reply;
}

std::string device::sip_uri(std::string_view user, const endpoint& where) const {
  std::string uri =
      "sip:" + std::string(user) + "@" + where.address + ":" + std::to_string(where.port);
  if (options_.transport == transport_kind::tcp) uri += ";transport=tcp";
  return uri;
}

const std::string& device::sip_user() const {
  return options_.user.empty() ? identity_.mac : options_.user;
}

sip_message device::message_of(const chunk& piece) const {
  const endpoint& here = link_->local();
  sip_message message{.method = "MESSAGE", .uri = sip_uri("proxy", options_.server)};
  message.headers = {
      {"Via", std::string("SIP/2.0/") + link_->name() + " " + here.address + ":" +
                  std::to_string(here.port) + ";branch=z9hG4bK" + random_text() + ";rport"},
      {"Max-Forwards", "70"},
      {"From", "<" + sip_uri(sip_user(), here) + ">;tag=" + tag_},
      {"To",
       "<sip:proxy@" + options_.server.address + ":" + std::to_string(options_.server.port) + ">"},
      {"Call-ID", random_text() + "@" + here.address},
      {"CSeq", "1 MESSAGE"},
      {"Contact", "<" + sip_uri(sip_user(), here) + ">"},
      {"User-Agent", user_agent()},
      {"X-Zorbel-User-Agent", user_agent()},
      {"Content-Type", "text/plain"},
  };
  message.headers.insert(message.headers.end(), piece.fields.begin(), piece.fields.end());
  message.body = piece.body;
  return message;
}

int device::send_sip(const sip_message& request) {
  const std::string branch = header_parameter(request.value("Via"), "branch");
  const std::string text = request.text();
  std::unique_lock lock(lock_);
  statuses_[branch] = 0;
  const auto answered = [&] { return statuses_[branch] >= 200; };
  const auto deadline = std::chrono::steady_clock::now() + options_.limit;
  auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(first_retransmission);
  bool sent = link_->send(text);
  if (!sent && link_->kind() == transport_kind::tcp) {
    statuses_.erase(branch);
    return 0;
  }
  while (!answered() && std::chrono::steady_clock::now() < deadline) {
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + pause);
    if (changed_.wait_until(lock, until, answered)) break;
    if (link_->kind() == transport_kind::udp) {
      sent = link_->send(text) || sent;
      pause = std::min<std::chrono::milliseconds>(pause * 2, longest_retransmission);
    }
  }
  const int status = sent ? statuses_[branch] : 0;
  statuses_.erase(branch);
  return status >= 200 ? status : 0;
}

bool device::send_raw(std::string_view data) { return link_->send(data); }

std::vector<sip_message> device::received() const {
  const std::scoped_lock lock(lock_);
  return received_;
}

bool device::wait_received(
    const std::function<bool(const std::vector<sip_message>&)>& condition) const {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, options_.limit, [&] { return condition(received_); });
}

void device::on_bytes(std::string_view data, const endpoint& from) {
  const std::optional<sip_message> message = parse_sip(data);
  if (!message) return;
  if (message->is_request()) {
    on_request(*message, from);
    return;
  }
  const std::string branch = header_parameter(message->value("Via"), "branch");
  const std::scoped_lock lock(lock_);
  const auto waiting = statuses_.find(branch);
  if (waiting == statuses_.end() || message->status < 200) return;
  waiting->second = message->status;
  changed_.notify_all();
}

void device::on_request(const sip_message& request, const endpoint& from) {
  const bool known_method = request.method == "MESSAGE" || request.method == "OPTIONS";
  const sip_message response =
      response_to(request, known_method ? 200 : 501, known_method ? "OK" : "Not Implemented", tag_);
  link_->send(response.text(), from);
  if (request.method != "MESSAGE") return;
  const std::string key = request.value("Call-ID") + "\n" + request.value("CSeq") + "\n" +
                          header_parameter(request.value("Via"), "branch");
  const std::scoped_lock lock(lock_);
  if (!seen_.insert(key).second) return;  // A retransmission.
  received_.push_back(request);
  if (std::optional<answer> whole = assembler_.add(request)) whole_.push_back(std::move(*whole));
  changed_.notify_all();
}

}  // namespace phone
