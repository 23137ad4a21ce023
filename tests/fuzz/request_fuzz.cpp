// The body of an app-server request as a phone sends it, once decrypted: the credential line and
// an XML or JSON request, answered on a loaded module for alice's session. An answer goes to the
// sink; a request forwarded to manager clients is taken back at once.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "api/phone_hmi.h"
#include "api/phone_request_halvoran/request.h"
#include "module/phone_message/protocol.h"
#include "tests/fuzz/office.h"

namespace {

using namespace zorbel;
using namespace zorbel::fuzz;

constexpr char request_id[] = "fuzz";

ref<phone_msg_transaction> request(const ref<phone_msg_session>& session, std::string body) {
  auto made = make_object<phone_msg_transaction>();
  made->id = request_id;
  made->key = phone_msg_transaction_key(request_id, alice_mac);
  made->request_type = "HalvoranRequest";
  made->response_uri = phone_uri;
  made->response_fullcontact = phone_contact;
  made->mac = alice_mac;
  made->session = session;
  made->body = std::move(body);
  auto outgoing = std::make_unique<phone_msg_outgoing>();
  outgoing->response_uri = made->response_uri;
  outgoing->response_fullcontact = made->response_fullcontact;
  outgoing->id = made->id;
  outgoing->response_type = "HalvoranResponse";
  made->outgoing = std::move(outgoing);
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  office::get(part::module);
  static const ref<phone_msg_session> alice = alice_session();
  if (!alice) __builtin_trap();
  handle_request_halvoran(request(alice, std::string(text_of(data, size))).release());
  if (const ref<phone_hmi_queued_msg> queued =
          queued_msg_find(phone_msg_transaction_key(request_id, alice_mac))) {
    phone_hmi_sched_cancel(*queued);
    phone_hmi_queued_msg_unlink(*queued);
  }
  return 0;
}
