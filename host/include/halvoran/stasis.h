// The message bus: topics, forwarding from one to another, and routers that receive from them.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct stasis_topic;  // A ho2 object.
struct stasis_forward;
struct stasis_message;
struct stasis_message_router;
struct stasis_message_type;

// Null on failure, as for each call here that returns a handle.
struct stasis_topic* stasis_topic_create(const char* name);

// Publishes on `to` whatever is published on `from`, until it is cancelled.
struct stasis_forward* stasis_forward_all(struct stasis_topic* from, struct stasis_topic* to);
void stasis_forward_cancel(struct stasis_forward* forward);

// A router calls its routes on a thread of its own, in the order of publication.
struct stasis_message_router* stasis_message_router_create(struct stasis_topic* topic);
int stasis_message_router_add(struct stasis_message_router* router,
                              const struct stasis_message_type* type,
                              void (*route)(void* data, struct stasis_message_router* router,
                                            const struct stasis_message* message),
                              void* data);
// Frees the router. No route runs once this has returned.
void stasis_message_router_unsubscribe_and_join(struct stasis_message_router* router);

// The payload, whose form the message's type gives. It lives as long as the message.
const void* stasis_message_data(const struct stasis_message* message);

HLV_END_DECLS
