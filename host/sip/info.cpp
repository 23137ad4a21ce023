// Requests inside a call from the modules: INFO through the SIP channel driver, and the PJSIP
// stack's session calls. A request is only text until it is sent; it is sent on the stack's thread,
// which is every session's serializer, and fails there when the call has ended meanwhile.
#include "halvoran/channel.h"
#include "halvoran/config.h"
#include "host/common.h"
#include "host/sip/calls.h"
#include "host/sip/headers.h"
#include "support/chain.h"
#include "support/guarded.h"

// A request made by hlv_sip_create_request, for a call that has begun.
struct pjsip_tx_data {
  std::shared_ptr<pjsip_dialog> call;
  halvoran::in_call_request request;
};

namespace halvoran {
namespace {

// "type/subtype" whose halves are both present.
bool is_content_type(std::string_view text) {
  const halves parts = split_once(text, '/');
  return !trim(parts.head).empty() && parts.tail && !trim(*parts.tail).empty();
}

// The record that keeps the call alive for a request; the channel owns it.
std::shared_ptr<pjsip_dialog> shared_call(pjsip_dialog* call, const hlv_channel& channel) {
  return std::shared_ptr<pjsip_dialog>(channel.tech_pvt_owner, call);
}

}  // namespace
}  // namespace halvoran

using namespace halvoran;

int hlv_sipinfo_send(hlv_channel* channel, hlv_variable* headers, const char* content_type,
                     const char* body, void*) {
  if (!channel) return -1;
  return guarded_or(-1, [&] {
    pjsip_dialog* const call = call_of(*channel);
    if (!call || call->tech != sip_tech::sip) return -1;
    in_call_request request{.method = "INFO"};
    if (body && *body) {
      if (!content_type || !is_content_type(content_type)) return -1;
      request.content_type = one_line(content_type);
      request.body = body;
    }
    for (const hlv_variable& each : chain<hlv_variable>(headers)) {
      const auto line = header_line(or_empty(each.name), or_empty(each.value));
      if (!line) return -1;
      request.headers += *line;
    }
    // The channel's reference, held by the caller, keeps the call record while the task runs.
    return run_on_stack([&] { return send_in_call(*call, request) ? 0 : -1; });
  });
}

int hlv_sip_push_task_synchronous(hlv_sip_serializer* serializer, int (*task)(void* data),
                                  void* data) {
  if (!serializer || !task) return -1;
  return guarded_or(-1, [&] { return run_on_stack([&] { return task(data); }); });
}

int hlv_sip_create_request(const char* method, pjsip_dialog* dialog, hlv_sip_endpoint*,
                           pjsip_tx_data** request) {
  if (!method || !dialog || !request || !on_sip_stack_thread()) return -1;
  return guarded_or(-1, [&] {
    if (!dialog->leg || !dialog->channel || !header_line(method, "")) return -1;
    *request = new pjsip_tx_data{shared_call(dialog, *dialog->channel), {.method = method}};
    return 0;
  });
}

int hlv_sip_add_header(pjsip_tx_data* request, const char* name, const char* value) {
  if (!request || !name) return -1;
  return guarded_or(-1, [&] {
    const auto line = header_line(name, or_empty(value));
    if (!line) return -1;
    request->request.headers += *line;
    return 0;
  });
}

int hlv_sip_add_body(pjsip_tx_data* request, const hlv_sip_body* body) {
  if (!request || !body || !body->type || !body->subtype || !body->text) return -1;
  return guarded_or(-1, [&] {
    const std::string type = format("%s/%s", body->type, body->subtype);
    if (!is_content_type(type) || type.find_first_of(" \r\n;") != std::string::npos) return -1;
    request->request.content_type = type;
    request->request.body = body->text;
    return 0;
  });
}

void hlv_sip_session_send_request(hlv_sip_session* session, pjsip_tx_data* request) {
  const std::unique_ptr<pjsip_tx_data> sent(request);
  if (!session || !request || !on_sip_stack_thread()) return;
  guarded([&] { send_in_call(*request->call, request->request); });
}

void pjsip_tx_data_dec_ref(pjsip_tx_data* request) { delete request; }
