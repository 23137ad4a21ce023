#include "pjsip/endpoint.h"

#include "halvoran/ho2.h"
#include "halvoran/pjsip_library.h"
#include "halvoran/sorcery.h"

namespace companion {
namespace {

constexpr char phone_header[] = "X-Zorbel-User-Agent";
constexpr pj_str_t phone_header_name = {phone_header, sizeof phone_header - 1};
constexpr char default_context[] = "kvex_pjsip_message_context";

// Written on the loading thread, read on the stack's: the holder locks itself.
ho2_global_obj g_endpoint{};

ref<hlv_sip_endpoint> module_endpoint() {
  return ref<hlv_sip_endpoint>::adopt(
      static_cast<hlv_sip_endpoint*>(ho2_global_obj_ref(&g_endpoint)));
}

// A phone's header claims the request whatever its value, an empty one too.
hlv_sip_endpoint* identify_endpoint(pjsip_rx_data* request) {
  return guarded_or(nullptr, [&]() -> hlv_sip_endpoint* {
    if (!request || !pjsip_msg_find_hdr_by_name(request->msg, &phone_header_name)) return nullptr;
    return module_endpoint().release();
  });
}

void apply_context(hlv_sip_endpoint& endpoint, const char* context) {
  variable_list fields(hlv_variable_new("context", context));
  if (!fields) {
    HLV_LOG(HLV_LOG_ERROR,
            "Allocation error while applying context for KVEX endpoint identifier\n");
    return;
  }
  if (hlv_sorcery_objectset_apply(hlv_sip_get_sorcery(), &endpoint, fields.get()) != 0) {
    HLV_LOG(HLV_LOG_ERROR, "Failed to apply endpoint context for KVEX endpoint identifier\n");
  }
}

}  // namespace

const hlv_sip_endpoint_identifier endpoint_identifier = {.identify_endpoint = identify_endpoint};

bool endpoint_create() {
  auto made = ref<hlv_sip_endpoint>::adopt(static_cast<hlv_sip_endpoint*>(
      hlv_sorcery_alloc(hlv_sip_get_sorcery(), "endpoint", nullptr)));
  if (!made) return false;
  ho2_global_obj_replace_unref(&g_endpoint, made.get());
  return true;
}

void endpoint_release() { ho2_global_obj_replace_unref(&g_endpoint, nullptr); }

void set_endpoint_context(const config& settings) {
  const ref<hlv_sip_endpoint> endpoint = module_endpoint();
  const std::string wanted = settings.value("general", "pjsip_message_context");
  if (!endpoint) {
    HLV_LOG(HLV_LOG_ERROR,
            "Endpoint for KVEX endpoint identifier not found when setting endpoint context\n");
    return;
  }
  apply_context(*endpoint, non_empty_or(wanted, default_context).c_str());
}

int pjsip_config_hook_cb(hlv_config* settings) {
  const config owned(settings);
  if (owned) guarded([&] { set_endpoint_context(owned); });
  return 0;
}

}  // namespace companion
