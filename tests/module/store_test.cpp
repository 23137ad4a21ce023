// Sessions kept across a restart of the message layer in the host's database.
#include "module/phone_message/store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <regex>

#include "halvoran/db.h"
#include "halvoran/utils.h"
#include "host/clock.h"
#include "support/file.h"
#include "tests/module/message_layer.h"

namespace zorbel {
namespace {

using testing_layer::new_session;

// The session records in these tests sit in the host's database under this family, one per session
// id. The tests drive sessions through the message layer, read the raw record back with stored(),
// and restart the layer between unload() and load() to see what it rebuilds from those records
// alone.
constexpr char family[] = "ZorbelPhoneSessions";

// Walks the whole family and returns a copy, since the handle frees the tree on return. An empty
// string means no record, so an absent record and an empty one look alike to the tests.
std::string stored(const std::string& id) {
  const handle<hlv_db_entry, hlv_db_freetree> tree(hlv_db_gettree(family));
  for (const hlv_db_entry* entry = tree.get(); entry; entry = entry->next) {
    // Entries carry the full path: for the id abc the key must be /ZorbelPhoneSessions/abc.
    if (std::string(entry->key) == std::string("/") + family + "/" + id) return entry->data;
  }
  return "";
}

std::string base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, and one for the NUL that
  // EVP_EncodeBlock adds: 40 bytes need 4 * 14 + 1 = 57.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                   reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<int>(bytes.size()));
  // The size returned leaves the NUL out, so those 40 bytes end as 56 characters.
  text.resize(static_cast<size_t>(size));
  return text;
}

// AES-128-CBC with key and IV from the pass phrase and the salt by SHA-1, one iteration.
std::string decrypt(const std::string& passphrase, const std::string& salt_hex,
                    const std::string& data) {
  unsigned char salt[8];
  // Two digits make one byte, so eight bytes need sixteen digits. The caller's regular expression
  // has made sure of them; an empty piece would make stoi throw.
  for (size_t i = 0; i < 8; ++i) salt[i] = std::stoi(salt_hex.substr(2 * i, 2), nullptr, 16);
  unsigned char key[16], iv[16];
  EVP_BytesToKey(EVP_aes_128_cbc(), EVP_sha1(), salt,
                 reinterpret_cast<const unsigned char*>(passphrase.data()),
                 static_cast<int>(passphrase.size()), 1, key, iv);
  std::string cipher(data.size(), '\0');
  int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(cipher.data()),
                             reinterpret_cast<const unsigned char*>(data.data()),
                             static_cast<int>(data.size()));
  // EVP_DecodeBlock counts padding as decoded bytes, so each '=' is one too many: 44 characters
  // with one '=' decode to 33, and 32 are real.
  size -= static_cast<int>(std::count(data.begin(), data.end(), '='));
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
      EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Decryption may need room for one block more than its input, hence the 16 spare bytes.
  std::string plain(static_cast<size_t>(size) + 16, '\0');
  int written = 0, last = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // The update holds back the last block, and the final call checks its padding, strips it and
  // writes the rest behind the first part. A wrong key is likely to show here. Any failure gives
  // an empty string, which cannot equal the 40-byte key a test expects.
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key, iv) != 1 ||
      EVP_DecryptUpdate(context.get(), out, &written,
                        reinterpret_cast<const unsigned char*>(cipher.data()), size) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + written, &last) != 1) {
    return "";
  }
  // For a 40-byte key the cipher text has 48 bytes: 32 come from the update and 8 from the final
  // call.
  plain.resize(static_cast<size_t>(written) + static_cast<size_t>(last));
  return plain;
}

class store : public testing_layer::message_layer {
 protected:
  // Reads the file anew on each call, so a test sees what a restart has left there. If nothing can
  // be read the result is empty, the same as for an empty file.
  std::string passphrase() const {
    return read_file(host_.folder().path() + "/var/zorbel_phones_private/session_store_passphrase")
        .value_or("");
  }

  // An authenticated, active session with a 4096-bit key, as most phones will soon have, whose
  // phone sent its authority's certificate after its own: a record of well over 2095 characters.
  ref<phone_msg_session> big_session() {
    // Issued once and shared by the tests of this process, so that the 4096-bit credential is not
    // made again for each.
    static const rig::credential big = rig::shared_authority().issue("big phone", 4096);
    auto session = new_session("00:11:22:33:44:55", big.pem() + rig::shared_authority().pem());
    // Returning null lets the caller's ASSERT_TRUE end its test before the lines below would
    // dereference it.
    if (!session) return nullptr;
    // Random bytes, so a NUL among them is as likely as any other byte.
    session->crypto.common_pass = std::string(20, '\x7f') + '\0' + std::string(19, '\x01');
    // The record shows this value in decimal, as auth_flags=11.
    session->auth_flags = 0xb;
    return session;
  }
};

TEST_F(store, the_pass_phrase_is_made_once_and_kept_private) {
  const std::string made = passphrase();
  // The range from '!' to '~' is printable ASCII without the space. The match covers the whole
  // text, so a line end after the forty characters would fail it.
  EXPECT_TRUE(std::regex_match(made, std::regex("[!-~]{40}"))) << made;
  struct stat status {};
  ASSERT_EQ(
      stat((host_.folder().path() + "/var/zorbel_phones_private/session_store_passphrase").c_str(),
           &status),
      0);
  // The mask leaves the permission bits: the owner may read and write, group and others nothing.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  unload();
  load();
  EXPECT_EQ(passphrase(), made);

  // One that cannot be read stops the start rather than give way to a new one.
  unload();
  host_.folder().write("var/zorbel_phones_private/session_store_passphrase", "");
  EXPECT_NE(phone_msg_load(), 0);
  // The failed load must leave the file as it found it, neither filled nor replaced.
  EXPECT_EQ(passphrase(), "");
  host_.folder().write("var/zorbel_phones_private/session_store_passphrase", made);
  load();
}

TEST_F(store, an_authenticated_session_is_written_in_the_record_format) {
  const auto session = big_session();
  ASSERT_TRUE(session);
  // Set before the session is marked, because the record is taken at that moment; it comes out as
  // cfgd=-1.
  session->configured = true;
  phone_msg_session_mark_authenticated(session.get(), "pjsip:10.0.0.9:5062;transport=tcp");
  const std::string record = stored(session->id);
  // Guards the test itself: a short record would show nothing about whether long ones stay whole.
  ASSERT_GT(record.size(), 2095u);
  std::smatch fields;
  // The whole record has to match, so a field added, dropped or moved fails here. data_len=40
  // counts the plain key, while data holds the 64 base64 characters of its 48 encrypted bytes.
  ASSERT_TRUE(std::regex_match(
      record, fields,
      std::regex("mac=00:11:22:33:44:55;auth_flags=11;data=([A-Za-z0-9+/=]+);data_len=40;"
                 "ran=([0-9A-F]{16});contact=([^;]*);uri=([^;]*);cfgd=-1;ua=([^;]*);"
                 "client_cert=([^;]*)")))
      << record;
  // The key is 20 + 1 + 19 bytes with a NUL in the middle. Comparing whole strings shows that it
  // was not cut off there.
  EXPECT_EQ(decrypt(passphrase(), fields[2], fields[1]), session->crypto.common_pass);
  EXPECT_EQ(fields[3], base64("sip:phone@10.0.0.5:5060"));
  // Base64 has no ';' in its alphabet, so the semicolon before transport=tcp cannot end the field
  // early.
  EXPECT_EQ(fields[4], base64("pjsip:10.0.0.9:5062;transport=tcp"));
  EXPECT_EQ(fields[5], base64("Zorbel T42 1.0"));
  EXPECT_EQ(fields[6], session->client_cert);

  // Marking it again unchanged writes nothing; a new address writes, with a fresh salt.
  phone_msg_session_mark_authenticated(session.get(), "");
  // The salt is part of the record, so equality also shows that no new salt was drawn.
  EXPECT_EQ(stored(session->id), record);
  phone_msg_session_mark_authenticated(session.get(), "pjsip:10.0.0.10:5062");
  const std::string again = stored(session->id);
  EXPECT_NE(again, record);
  // The parts compared end before the contact and hold nothing of the new address. Only a new
  // salt, and the key encrypted under it, can make them differ.
  EXPECT_NE(again.substr(0, again.find(";contact=")), record.substr(0, record.find(";contact=")));
}

TEST_F(store, a_session_comes_back_from_a_restart_inactive_with_its_key) {
  const auto session = big_session();
  ASSERT_TRUE(session);
  phone_msg_session_mark_authenticated(session.get(), "");
  unload();
  load();

  const auto back = phone_msg_session_find(session->id);
  ASSERT_TRUE(back);
  // The test still holds the object from before the restart, so a different one must have been
  // built from the record.
  EXPECT_NE(back, session);
  EXPECT_EQ(back->crypto.common_pass, session->crypto.common_pass);
  EXPECT_EQ(back->auth_flags, 0xbu);
  EXPECT_EQ(back->client_cert, session->client_cert);
  EXPECT_EQ(back->user_agent, "Zorbel T42 1.0");
  EXPECT_TRUE(back->authenticated && back->inactive);
  // This test does not set configured, so the restored flag must be off as well.
  EXPECT_FALSE(back->configured);
  // Until the phone is heard from, its record is all that a second start, after a crash as much
  // as after a stop, could restore it from.
  EXPECT_NE(stored(session->id), "");
  unload();
  load();
  // The second restart begins with a session that is still inactive, so its record has to survive
  // both the first load and the unload after it.
  ASSERT_TRUE(phone_msg_session_find(session->id));

  // Nobody claims it: it goes a minute later, and its record with it.
  halvoran::clock_advance(std::chrono::seconds(60));
  // The clock is moved by hand, so the minute costs no waiting.
  prune_inactive(hlv_tvnow().tv_sec);
  EXPECT_FALSE(phone_msg_session_find(session->id));
  EXPECT_EQ(stored(session->id), "");
}

TEST_F(store, a_configured_session_comes_back_configured) {
  const auto session = new_session("");
  ASSERT_TRUE(session);
  session->configured = true;
  session->crypto.common_pass = std::string(40, 'q');
  phone_msg_session_mark_authenticated(session.get(), "");
  // With both semicolons in the pattern, a longer value such as -10 would not pass.
  EXPECT_NE(stored(session->id).find(";cfgd=-1;"), std::string::npos);
  unload();
  load();
  const auto back = phone_msg_session_find(session->id);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->configured);
}

TEST_F(store, inactive_sessions_have_no_record) {
  const auto session = new_session("");
  ASSERT_TRUE(session);
  session->crypto.common_pass = std::string(40, 'r');
  phone_msg_session_mark_authenticated(session.get(), "");
  ASSERT_NE(stored(session->id), "");
  // A session that turns inactive while the layer runs loses its record at once, unlike one that a
  // start has restored as inactive.
  phone_msg_session_mark_inactive(session.get());
  EXPECT_EQ(stored(session->id), "");
  // An update asked for directly must not bring the record back either.
  phone_session_update_db_info(*session);
  EXPECT_EQ(stored(session->id), "");
}

TEST_F(store, records_that_cannot_be_restored_stay_for_the_next_start) {
  const auto session = new_session("");
  ASSERT_TRUE(session);
  session->crypto.common_pass = std::string(40, 's');
  phone_msg_session_mark_authenticated(session.get(), "");
  const std::string genuine = stored(session->id);
  const auto replaced = [&](const std::string& pattern, const std::string& by) {
    return std::regex_replace(genuine, std::regex(pattern), by);
  };
  // Each record is the genuine one with a single change, so a refusal can be put down to that
  // change.
  const struct {
    const char* what;
    std::string record;
  } cases[] = {
      {"no certificate", replaced(";client_cert=[\\s\\S]*", "")},
      {"no data", replaced(";data=[^;]*", ";data=")},
      {"a data_len above the data", replaced("data_len=40", "data_len=41")},
      {"a data_len below the data", replaced("data_len=40", "data_len=39")},
      {"a negative data_len", replaced("data_len=40", "data_len=-1")},
      {"a salt that is not hexadecimal", replaced("ran=[0-9A-F]*", "ran=XYZ")},
      {"a contact that is not base64", replaced(";contact=[^;]*", ";contact=%%%")},
      {"a certificate cut short", genuine.substr(0, genuine.size() - 200)},
  };
  unload();
  for (const auto& each : cases) {
    const std::string id = std::string("broken-") + each.what;
    // Written while the layer is down and under ids of their own, so the next load meets them
    // beside the genuine record.
    hlv_db_put(family, id.c_str(), each.record.c_str());
  }
  load();
  for (const auto& each : cases) {
    const std::string id = std::string("broken-") + each.what;
    EXPECT_FALSE(phone_msg_session_find(id)) << each.what;
    // The refused record must be the same text as before: the load neither deletes nor rewrites
    // it.
    EXPECT_EQ(stored(id), each.record) << each.what;
  }
  // One bad record must not end the pass over the others.
  EXPECT_TRUE(phone_msg_session_find(session->id));
}

TEST(store_pass_phrase, records_of_another_pass_phrase_do_not_decrypt) {
  rig::host host({{"res_zorbel_phone.conf",
                   "[general]\ntrust_certificate = trust.pem\nsession_store_passphrase = "
                   "first-pass-phrase-of-forty-characters!!\n"}});
  host.folder().write("var/trust.pem", rig::shared_authority().pem());
  ASSERT_EQ(load_phone_config(), 0);
  ASSERT_EQ(phone_msg_load(), 0);
  auto session = new_session("");
  ASSERT_TRUE(session);
  session->crypto.common_pass = std::string(40, 't');
  phone_msg_session_mark_authenticated(session.get(), "");
  const std::string id = session->id;
  // Dropped before the unload, so that the test does not keep the session alive itself.
  session = nullptr;
  phone_msg_unload();

  host.folder().write("res_zorbel_phone.conf",
                      "[general]\ntrust_certificate = trust.pem\nsession_store_passphrase = "
                      "second-pass-phrase-of-forty-characters!\n");
  ASSERT_EQ(load_phone_config(), 0);
  ASSERT_EQ(phone_msg_load(), 0);
  EXPECT_FALSE(phone_msg_session_find(id));
  // The record is refused but not deleted, as with the broken ones above.
  EXPECT_NE(stored(id), "");
  phone_msg_unload();
  phone_config_unload();
}

}  // namespace
}  // namespace zorbel
