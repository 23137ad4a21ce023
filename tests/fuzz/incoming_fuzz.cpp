// Phones' chunks into transactions: an input is chunks separated by a line "%%", each header lines
// "Name: value", a blank line and the body. "$SESSION" stands for a live session's id, so that
// chunks get past the session lookup into reassembly, validation and decryption.
#include <cstddef>
#include <cstdint>

#include "support/text.h"
#include "tests/fuzz/office.h"

namespace {

using namespace zorbel;
using namespace zorbel::fuzz;

void deliver(std::string_view chunk) {
  const size_t blank = chunk.find("\n\n");
  const std::string_view head = chunk.substr(0, blank);
  const std::string body(blank == chunk.npos ? "" : chunk.substr(blank + 2));
  auto message = ref<hlv_msg>::adopt(hlv_msg_alloc());
  hlv_msg_set_var(message.get(), "X-Zorbel-AppServer-Response-URI", phone_uri);
  hlv_msg_set_var(message.get(), "X-Zorbel-AppServer-Response-FullContact", phone_contact);
  hlv_msg_set_var(message.get(), "Contact", "<sip:phone@127.0.0.1:5070>");
  for (const std::string_view line : support::split(head, '\n')) {
    const support::halves field = support::split_once(line, ':');
    if (!field.tail) continue;
    const std::string name(field.head);
    const std::string value(support::trim(*field.tail));
    hlv_msg_set_var(message.get(), name.c_str(), value.c_str());
  }
  hlv_msg_set_body(message.get(), body.c_str());
  hlv_msg_send(message.release(), "zorbel_phone:proxy", nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  office::get(part::reader);
  static ref<phone_msg_session> session;
  if (!session || !phone_msg_session_find(session->id)) session = alice_session();
  if (!session) __builtin_trap();
  {
    // A request may have taught the session its agent.
    const object_lock lock(*session);
    session->user_agent = "Zorbel T42 1.0";
  }
  phone_msg_transactions_release();
  const std::string input = replaced(std::string(text_of(data, size)), "$SESSION", session->id);
  for (const std::string_view chunk : pieces(input, "\n%%\n")) {
    deliver(chunk);
    // Whatever completed is dropped: what reads it is the dispatcher's.
    while (phone_msg_read(0)) {
    }
  }
  return 0;
}
