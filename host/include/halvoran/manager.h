// The manager interface (HMI): actions that clients send, and events that they receive.
//
// Action handlers run on host threads, several at a time. No call here waits for a client.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_module;
struct hlvman_session;
struct hlvman_message;

typedef int hlvman_action_fn(struct hlvman_session* session, const struct hlvman_message* message);

// Action names ignore case; -1 when this one is taken. `module` is null for the host's own.
int hlv_manager_register2(const char* action, int authority, hlvman_action_fn* handler,
                          struct hlv_module* module);
// Waits for the calls of that action that are under way. -1 when there is no such action.
int hlv_manager_unregister(const char* action);

// The value of the first header of that name, ignoring case; "" when there is none.
const char* hlvman_get_header(const struct hlvman_message* message, const char* name);

// Adds text to the reply as it is. No event cuts into the reply of one action.
void hlvman_append(struct hlvman_session* session, const char* format, ...) HLV_PRINTF(2, 3);

// Each writes a whole block: Response, the ActionID of `message` when it has one, for a list
// EventList with `list_state`, and Message with `text` less its closing line break.
void hlvman_send_ack(struct hlvman_session* session, const struct hlvman_message* message,
                     const char* text);
void hlvman_send_error(struct hlvman_session* session, const struct hlvman_message* message,
                       const char* text);
void hlvman_send_listack(struct hlvman_session* session, const struct hlvman_message* message,
                         const char* text, const char* list_state);

// Sends an event to every client that is logged in. The text is its header lines, each ended by
// CR LF; the host puts "Event:" before them and the blank line after them.
void __hlv_manager_event_multichan(int category, const char* event, const char* format, ...)
    HLV_PRINTF(3, 4);

struct hlv_manager_hook {
  const char* source;
  int (*helper)(int category, const char* event, const char* text);
};

// Runs one action on the calling thread, without a login, and hands its reply to the hook's
// `helper`. The lines of `action` end with LF or CR LF.
int hlv_hook_send_action(const struct hlv_manager_hook* hook, const char* action);

HLV_END_DECLS
