// The few types and calls of the PJSIP library that a module meets through the stack.
#pragma once

#include <stddef.h>

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

typedef struct pjsip_dialog pjsip_dialog;
typedef struct pjsip_endpoint pjsip_endpoint;
typedef struct pjsip_msg pjsip_msg;
typedef struct pjsip_tx_data pjsip_tx_data;

// A text that need not be NUL-terminated.
typedef struct pj_str_t {
  const char* text;
  size_t length;
} pj_str_t;

// A received request. It lives for the call that it is passed to.
typedef struct pjsip_rx_data {
  const pjsip_msg* msg;
} pjsip_rx_data;

// Non-null when the message has a header of that name, ignoring case.
const void* pjsip_msg_find_hdr_by_name(const pjsip_msg* msg, const pj_str_t* name);

// Releases a request that will not be sent.
void pjsip_tx_data_dec_ref(pjsip_tx_data* request);

HLV_END_DECLS
