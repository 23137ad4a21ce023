// What res_zorbel_phone exports to other modules, in plain C. Any thread may call these.
//
// Phones and lines are ho2 objects. A function that finds or creates one returns a reference that
// the caller drops. Unless stated otherwise an int result is 0 for success and -1 for failure.
#pragma once

#include "halvoran/compiler.h"

struct hlv_channel;
struct hlv_module;
struct hlv_variable;
struct ho2_container;

#ifdef __cplusplus
namespace zorbel {
#endif
HLV_BEGIN_DECLS

struct phone_line;
struct phone_msg_transaction;
struct phone_user;

// The module's own handle.
struct hlv_module* phone_module_self(void);

// ---- Registries ----
// A record is the caller's, who keeps it unchanged until it is unregistered; meanwhile it keeps the
// phone module in use. Unregistering waits for calls under way and ignores an unknown record. A
// callback must not register or unregister a record of its own kind.

// Called with the container of lines during every configuration pass.
struct kvex_config_handler {
  void (*callback)(void* lines);
  struct kvex_config_handler* next;
};

int kvex_register_config_handler(struct kvex_config_handler* handler);
void kvex_unregister_config_handler(struct kvex_config_handler* handler);
void kvex_process_config_handlers(void* argument);

// Sends an INFO inside a call of one channel technology.
struct kvex_info_handler {
  const char* tech;
  int (*send)(struct hlv_channel* channel, struct hlv_variable* headers, const char* content_type,
              const char* body, void* extra);
  struct kvex_info_handler* next;
};

int kvex_register_info_handler(struct kvex_info_handler* handler);
void kvex_unregister_info_handler(struct kvex_info_handler* handler);
// Uses the first handler of the channel's technology, ignoring case; -1 when there is none.
int kvex_info_send(struct hlv_channel* channel, struct hlv_variable* headers,
                   const char* content_type, const char* body, void* extra);

// Tells whether a PJSIP endpoint is a Zorbel phone (1) or not (0). There is room for one.
typedef int (*kvex_pjsip_endpoint_is_zphone_cb)(const char* endpoint);

int kvex_register_pjsip_endpoint_is_zphone(kvex_pjsip_endpoint_is_zphone_cb predicate);
void kvex_unregister_pjsip_endpoint_is_zphone(void);
// 0 when no predicate is registered.
int kvex_pjsip_endpoint_is_zphone(const char* endpoint);

// ---- Requests ----

struct kvex_request {
  const char* request;
  const char* response;  // Null when the handler builds its own answer.
  int requires_session;
  // Runs on the transaction pool, and takes over one reference to the transaction.
  int (*handler)(struct phone_msg_transaction* transaction);
};

// The request types; null and 0 until the module has started.
extern const struct kvex_request* kvex_requests;
extern int kvex_requests_count;

// ---- The phone configuration ----

// Its life cycle, which the module's own runs.
int phone_users_load(const char* file_name);
int phone_users_reload(const char* file_name);
int phone_users_unload(void);
int phone_users_load_tests(void);
int phone_users_unload_tests(void);

// Rebuilds every object from the stored files. `trigger` names the cause in the log. -1 when no
// phone configuration is loaded.
int phone_users_process_phone_config(const char* trigger);

// ---- Phones ----

// By name, ignoring case; null when there is none.
struct phone_user* phone_user_find(const char* name);

// Records where a phone was last heard from. Each of the three texts may be null.
void phone_user_token_set_last_info(struct phone_user* user, const char* uri,
                                    const char* session_id, const char* mac);

// ---- Lines ----

// By transport: none, UDP, TCP, TLS.
extern const char* const phone_line_transport_type[4];    // "", "udp", ...
extern const char* const phone_line_transport_string[4];  // "udp", "udp", ...
extern const char* const phone_line_transport_option[4];  // "", ";transport=udp", ...

// A line that is not linked yet; null when memory runs out.
struct phone_line* phone_line_create(const char* name, int is_external);
void phone_line_link(struct phone_line* line);
void phone_line_unlink(struct phone_line* line);
// Drops one reference.
int phone_line_destroy(struct phone_line* line);

// By name, ignoring case; null when there is none.
struct phone_line* phone_line_find(const char* name);
// The same, only when the line's secret is `secret`. A null secret is an empty one.
struct phone_line* phone_line_find_authenticated(const char* name, const char* secret);
// The first phone that has this line; null when there is none.
struct phone_user* phone_line_get_user(const char* line_name);

// The container of lines, without a new reference. Valid while the module runs.
struct ho2_container* phone_users_get_lines(void);

const char* phone_users_line_get_name(const struct phone_line* line);

// The caller of these three holds the line's lock, and for the first while it uses the result.
const char* phone_users_line_get_pjsip_auth(const struct phone_line* line);
void phone_users_line_set_delme(struct phone_line* line, int flag);
// -1 for an unknown option, or a number that cannot be read.
int phone_users_set_line_option(const char* option, const char* value, struct phone_line* line);

// Applies to one line, again, what the stored files say of it. The caller holds no object's lock.
void phone_users_process_line(struct phone_line* line);

// ---- Utilities ----

// Splits `uri` in place into its host, port included, and its transport parameter. Each is "" when
// absent; `transport` may be null.
void phone_utils_parse_uri(char* uri, const char** host, const char** transport);

HLV_END_DECLS
#ifdef __cplusplus
}  // namespace zorbel
#endif
