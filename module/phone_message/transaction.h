// A phone's request while its chunks arrive, and once it is complete. Only the reading thread
// builds one; a handler on the pool sees it only once it is complete.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "halvoran/message.h"
#include "module/common.h"
#include "module/phone_message/outgoing.h"
#include "module/phone_message/session.h"

namespace zorbel {

struct phone_msg_transaction_part {
  ref<hlv_msg> msg;
  int seq = 0;
};

struct phone_msg_transaction {
  std::string id;
  std::string request_type;
  std::string response_type;
  std::string response_uri;  // With ";transport=" when the stack named one; at most 78 characters.
  std::string response_fullcontact;
  std::string username;
  std::string mac;
  std::string password;  // The three secrets, decrypted; empty unless the request was salted.
  std::string config_password;
  std::string config_token;
  std::string to_host;
  std::string to_port;
  std::string model;  // From "Zorbel T42 ..." in User-Agent.

  std::vector<phone_msg_transaction_part> parts;  // By sequence number.
  ref<hlv_msg> first_msg;                         // The part of the lowest number.
  std::string body;                               // Joined, then decrypted when salted.
  int final_seq = 0;
  bool has_final = false;

  std::unique_ptr<phone_msg_outgoing> outgoing;  // The answer, attached by the dispatcher.
  std::string key;                               // "ID-MAC"; empty when the request had no ID.
  ref<phone_msg_session> session;
  time_t last_part_time = 0;
  bool mark_configured = false;
  bool mark_unconfigured = false;
};

// Waits at most `timeout_ms` for one message and adds it to its request, pruning idle sessions and
// stale transactions when due. The request when that message completed it; none after the
// time-out, a wake-up, or a message that completed nothing.
ref<phone_msg_transaction> phone_msg_read(int timeout_ms);

// Creates and releases the store of incomplete transactions.
void phone_msg_transactions_create();
void phone_msg_transactions_release();

}  // namespace zorbel
