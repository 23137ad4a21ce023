// The host's PJSIP stack, the module "res_pjsip.so".
#pragma once

#include "halvoran/compiler.h"
#include "halvoran/pjsip_library.h"

HLV_BEGIN_DECLS

struct hlv_sip_endpoint;  // An "endpoint" object of the store.
struct hlv_sip_serializer;
struct hlv_sorcery;

// The stack itself and its object store; the caller gets no reference.
pjsip_endpoint* hlv_sip_get_pjsip_endpoint(void);
struct hlv_sorcery* hlv_sip_get_sorcery(void);

struct hlv_sip_endpoint_identifier {
  // Runs on the stack's thread. Returns a new reference to the endpoint whose context a MESSAGE
  // enters, or null to leave the request to the next identifier and at last to its From user.
  struct hlv_sip_endpoint* (*identify_endpoint)(pjsip_rx_data* request);
};

// The host keeps the record until it is unregistered.
int hlv_sip_register_endpoint_identifier(const struct hlv_sip_endpoint_identifier* identifier);
// Waits for a call that is under way. One that was never registered is ignored.
void hlv_sip_unregister_endpoint_identifier(const struct hlv_sip_endpoint_identifier* identifier);

// Visit the AORs named in a comma-separated list, and the contacts of an AOR, in order, until
// `visit` returns non-zero.
void hlv_sip_for_each_aor(const char* aors, int (*visit)(void* aor, void* data), void* data);
void hlv_sip_for_each_contact(const void* aor, int (*visit)(void* contact, void* data), void* data);

// One call. The record lives as long as its channel, also after the call has ended.
struct hlv_sip_session {
  struct hlv_sip_serializer* serializer;
  pjsip_dialog* dialog;
  struct hlv_sip_endpoint* endpoint;
};

// What hlv_channel_tech_pvt gives for a PJSIP channel.
struct hlv_sip_channel_pvt {
  struct hlv_sip_session* session;
};

// Runs `task` on the serializer and returns its result, or -1 when it cannot run.
int hlv_sip_push_task_synchronous(struct hlv_sip_serializer* serializer, int (*task)(void* data),
                                  void* data);

struct hlv_sip_body {
  const char* type;
  const char* subtype;
  const char* text;
};

// Requests inside a dialog. Only a task on the session's serializer may make these calls. Creating
// one fails once the call has ended; sending it takes it over.
int hlv_sip_create_request(const char* method, pjsip_dialog* dialog,
                           struct hlv_sip_endpoint* endpoint, pjsip_tx_data** request);
int hlv_sip_add_header(pjsip_tx_data* request, const char* name, const char* value);
int hlv_sip_add_body(pjsip_tx_data* request, const struct hlv_sip_body* body);
void hlv_sip_session_send_request(struct hlv_sip_session* session, pjsip_tx_data* request);

HLV_END_DECLS
