// The SIP service: the directory of peers, the PJSIP object store, the stacks' thread and
// listeners, and the message technologies, started and stopped in that order and its reverse.
#include "host/service.h"

#include "host/common.h"
#include "host/modules.h"
#include "host/sip/callers.h"
#include "host/sip/calls.h"
#include "host/sip/dialout.h"
#include "host/sip/directory.h"
#include "host/sip/outbound.h"
#include "host/sip/stack.h"
#include "host/sip/store/store.h"

namespace halvoran {
namespace {

// A stack without a listen address is never marked as running, so one of the two modules can show
// as running alone.
void mark_modules(const host_settings& settings, bool running) {
  set_builtin_module_running(traits_of(sip_tech::pjsip).module_file,
                             running && !settings.pjsip_listen.empty());
  set_builtin_module_running(traits_of(sip_tech::sip).module_file,
                             running && !settings.sip_listen.empty());
}

// Each failed step undoes the ones before it, last first, so that a false return leaves no stack
// or store running.
bool start(const host_settings& settings) {
  sip_directory_load();
  if (!sip_store_start()) {
    sip_directory_clear();
    return false;
  }
  if (!sip_stack_start(settings)) {
    sip_store_stop();
    sip_directory_clear();
    return false;
  }
  // The chain stops at the first refusal. The header function comes last, so whenever this branch
  // is entered it has not been registered and is not withdrawn here.
  if (!sip_register_technologies() || !sip_register_peer_function() ||
      !sip_register_header_function()) {
    sip_unregister_peer_function();
    sip_unregister_technologies();
    sip_stack_stop();
    sip_store_stop();
    sip_directory_clear();
    return false;
  }
  mark_modules(settings, true);
  return true;
}

void stop() {
  mark_modules(settings(), false);
  sip_unregister_header_function();
  sip_unregister_peer_function();
  // Waits for sends under way, so it has to come before the stack's thread is stopped below.
  sip_unregister_technologies();
  sip_calls_stop();
  sip_stack_stop();
  sip_store_stop();
  sip_directory_clear();
}

// Listeners keep the addresses they were started with, since only a start reads them from the
// settings. Contacts that peers have registered also outlast a reload.
void reload() {
  sip_directory_load();
  sip_store_reload();
}

const service_registration registered{{"sip", order_sip, start, stop, reload}};

}  // namespace
}  // namespace halvoran
