#include "pjsip/info.h"

#include <optional>
#include <string>

#include "halvoran/channel.h"
#include "halvoran/config.h"
#include "halvoran/res_pjsip.h"
#include "pjsip/fields.h"
#include "support/chain.h"

namespace companion {
namespace {

// One INFO, on the stack of the thread that waits for it.
struct info_task {
  hlv_sip_session* session;
  const hlv_variable* headers;
  const char* content_type;
  const char* body;
};

using request_handle = handle<pjsip_tx_data, pjsip_tx_data_dec_ref>;

int pjsip_send_info_task(void* data) {
  return guarded_or(-1, [&] {
    const auto& task = *static_cast<const info_task*>(data);
    const bool has_body = task.body && *task.body;
    // "type/subtype", neither half empty; the content type of a request without a body is not
    // looked at.
    std::string type, subtype;
    if (has_body) {
      const halves parts = split_once(or_empty(task.content_type), '/');
      if (!parts.tail || parts.head.empty() || parts.tail->empty()) return -1;
      type = parts.head;
      subtype = *parts.tail;
    }
    pjsip_tx_data* made = nullptr;
    if (hlv_sip_create_request("INFO", task.session->dialog, task.session->endpoint, &made) != 0 ||
        !made) {
      return -1;
    }
    request_handle request(made);
    for (const hlv_variable& header : chain<hlv_variable>(task.headers)) {
      if (hlv_sip_add_header(request.get(), header.name, header.value) != 0) return -1;
    }
    if (has_body) {
      const hlv_sip_body body = {
          .type = type.c_str(), .subtype = subtype.c_str(), .text = task.body};
      if (hlv_sip_add_body(request.get(), &body) != 0) return -1;
    }
    // How the send went is the session's concern: the phone module only wants it sent.
    hlv_sip_session_send_request(task.session, request.release());
    return 0;
  });
}

int pjsip_send_info(hlv_channel* channel, hlv_variable* headers, const char* content_type,
                    const char* body, void*) {
  return guarded_or(-1, [&] {
    const auto* const pvt = static_cast<const hlv_sip_channel_pvt*>(hlv_channel_tech_pvt(channel));
    if (!pvt || !pvt->session) return -1;
    if (body && *body && (!content_type || !*content_type)) return -1;
    info_task task = {
        .session = pvt->session, .headers = headers, .content_type = content_type, .body = body};
    return hlv_sip_push_task_synchronous(pvt->session->serializer, pjsip_send_info_task, &task);
  });
}

// The walks stop at a missing object, and once the flag is set.
int pjsip_contact_is_zphone_cb(void* contact, void* flag) {
  if (!contact) return 1;
  return guarded_or(1, [&] {
    if (!is_zphone_user_agent(pjsip_get_config_value(contact, "user_agent"))) return 0;
    *static_cast<int*>(flag) = 1;
    return 1;
  });
}

int pjsip_aor_has_zphone_cb(void* aor, void* flag) {
  if (!aor) return 1;
  hlv_sip_for_each_contact(aor, pjsip_contact_is_zphone_cb, flag);
  return *static_cast<int*>(flag);
}

}  // namespace

kvex_info_handler pjsip_info_handler = {.tech = "PJSIP", .send = pjsip_send_info, .next = nullptr};

int pjsip_endpoint_is_zphone(const char* endpoint) {
  return guarded_or(0, [&] {
    const object_ref found = pjsip_retrieve("endpoint", or_empty(endpoint));
    if (!found) return 0;
    const auto aors = pjsip_get_config_value(found.get(), "aors");
    if (!aors) return 0;
    int flag = 0;
    hlv_sip_for_each_aor(aors->c_str(), pjsip_aor_has_zphone_cb, &flag);
    return flag;
  });
}

}  // namespace companion
