// Text messages outside calls. A message is a ho2 object, used by one thread at a time.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_msg;

// An empty message that holds one reference; null when memory runs out.
struct hlv_msg* hlv_msg_alloc(void);

// Where in the dialplan hlv_msg_queue starts.
void hlv_msg_set_context(struct hlv_msg* msg, const char* context);
void hlv_msg_set_exten(struct hlv_msg* msg, const char* extension);

void hlv_msg_set_body(struct hlv_msg* msg, const char* body);
const char* hlv_msg_get_body(const struct hlv_msg* msg);

// Variables keep the order in which they were first set, and their names ignore case. Those marked
// outbound leave as SIP headers; the headers of a received message are its variables, empty ones
// included. A null value removes the variable.
void hlv_msg_set_var(struct hlv_msg* msg, const char* name, const char* value);
void hlv_msg_set_var_outbound(struct hlv_msg* msg, const char* name, const char* value);
// Null when there is no such variable. Valid until the message changes.
const char* hlv_msg_get_var(const struct hlv_msg* msg, const char* name);

// Has the dialplan route the message. Messages to one destination leave in the order queued.
// Takes over the caller's reference whatever the result.
int hlv_msg_queue(struct hlv_msg* msg);

// Sends to "technology:destination" without the dialplan. `from` may be null. Takes over the
// caller's reference whatever the result.
int hlv_msg_send(struct hlv_msg* msg, const char* to, const char* from);

struct hlv_msg_tech {
  const char* name;
  // Runs on host threads. It may take a reference to `msg`, which the host then leaves unchanged.
  int (*send)(struct hlv_msg* msg, const char* to, const char* from);
};

// The host keeps the record until it is unregistered. -1 when the name is taken.
int hlv_msg_tech_register(const struct hlv_msg_tech* tech);
// Waits for the calls of `send` that are under way.
int hlv_msg_tech_unregister(const struct hlv_msg_tech* tech);

HLV_END_DECLS
