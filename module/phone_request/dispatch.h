// The request types of the protocol and their handlers, and the pool on which handlers run.
#pragma once

#include "module/phone_message/transaction.h"
#include "module/res_zorbel_phone.h"

namespace zorbel {

// Publishes the table as kvex_requests. 0.
int phone_request_load();

// The pool "KVEX_Transaction"; -1 when the host refuses it.
int phone_request_threadpools_create(int initial_size, int max_size);
// Runs what was pushed, waits for it and frees the pool.
void phone_request_threadpools_shutdown();

// Finds the handler of a complete transaction and pushes it onto the pool with a reference of its
// own. -1 when the transaction is dropped, which is logged.
int handle_incoming(const ref<phone_msg_transaction>& transaction);

// The handlers, each taking over the reference that it is given.
int handle_request_echo(phone_msg_transaction* transaction);
int handle_request_ping(phone_msg_transaction* transaction);
int handle_request_file(phone_msg_transaction* transaction);
int handle_request_handshake(phone_msg_transaction* transaction);
int handle_request_token(phone_msg_transaction* transaction);
int handle_request_config(phone_msg_transaction* transaction);
int handle_request_verify(phone_msg_transaction* transaction);
int handle_request_userlist(phone_msg_transaction* transaction);

}  // namespace zorbel
