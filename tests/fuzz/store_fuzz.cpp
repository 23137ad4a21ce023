// Stored session records, as the database holds them across restarts, restored on a loaded
// module. An input is the record's value; "$DATA" and "$RAN" stand for a common pass of 40 bytes
// encrypted under the store's pass phrase and its salt, "$CERT" for a phone certificate that the
// authority signed, so that records get past decryption and the certificate check.
#include <cstddef>
#include <cstdint>

#include "halvoran/db.h"
#include "module/phone_crypto.h"
#include "module/phone_message/store.h"
#include "tests/fuzz/office.h"

namespace {

using namespace zorbel;
using namespace zorbel::fuzz;

constexpr char family[] = "ZorbelPhoneSessions";
constexpr char session_id[] = "fuzzsession";

struct sealed {
  std::string data;
  std::string ran;
};

sealed seal() {
  phone_crypto_ctx crypto;
  crypto.common_pass = passphrase;
  if (!generate_salt(crypto)) __builtin_trap();
  sealed made{encrypt_field(pass, crypto).value_or(""), salt_text(crypto)};
  if (made.data.empty()) __builtin_trap();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  office::get(part::module);
  static const sealed stored = seal();
  std::string record(text_of(data, size));
  if (record.find('\0') != record.npos) return 0;
  record = replaced(std::move(record), "$DATA", stored.data);
  record = replaced(std::move(record), "$RAN", stored.ran);
  record = replaced(std::move(record), "$CERT", rig::shared_phone().pem());
  hlv_db_put(family, session_id, record.c_str());
  phone_session_db_restore();
  if (auto restored = phone_msg_session_find(session_id)) {
    phone_msg_session_invalidate(std::move(restored));
  }
  hlv_db_del(family, session_id);
  return 0;
}
