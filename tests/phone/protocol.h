// The phone protocol as a phone sees it, without any network: the names of its headers, the
// chunks in which a phone sends a request, and the assembly and opening of the server's chunked
// messages. Plain values and functions; an assembler is used by one thread at a time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/phone/cipher.h"
#include "tests/phone/sip.h"

namespace phone {

namespace field {
inline constexpr char request_type[] = "X-Zorbel-AppServer-RequestType";
inline constexpr char response_type[] = "X-Zorbel-AppServer-ResponseType";
inline constexpr char id[] = "X-Zorbel-AppServer-ID";
inline constexpr char session[] = "X-Zorbel-AppServer-Session";
inline constexpr char mac[] = "X-Zorbel-AppServer-MACAddress";
inline constexpr char salt[] = "X-Zorbel-AppServer-Message-Salt";
inline constexpr char sequence[] = "X-Zorbel-AppServer-Message-Sequence";
inline constexpr char finished[] = "X-Zorbel-AppServer-Message-Finished";
inline constexpr char error_id[] = "X-Zorbel-AppServer-Error-ID";
inline constexpr char password[] = "X-Zorbel-AppServer-Password";
inline constexpr char config_password[] = "X-Zorbel-AppServer-ConfigPassword";
inline constexpr char config_token[] = "X-Zorbel-AppServer-Config-Token";
inline constexpr char username[] = "X-Zorbel-AppServer-Username";
inline constexpr char token_requirements[] = "X-Zorbel-AppServer-Token-Auth-Requirements";
inline constexpr char userlist_requirements[] = "X-Zorbel-AppServer-Userlist-Auth-Requirements";
inline constexpr char event_name[] = "X-Event-Name";
}  // namespace field

// The headers whose values travel encrypted, each by a cipher run of its own, in a salted message.
bool is_secret_field(std::string_view name);

// One SIP MESSAGE's worth of a protocol message: its protocol headers and its body.
struct chunk {
  headers fields;
  std::string body;
};

// The chunks in which a phone sends a request with the protocol headers `fields`. With a salt, the
// body is encrypted as a whole with `pass` and its base64 text is split, the salt header is added
// and the secret fields are encrypted; without one the body text is split and the fields go as
// they are. Pieces of at most `size` characters, numbered from 0, Finished "1" on the last; an
// empty body is one empty chunk.
std::vector<chunk> request_chunks(headers fields, std::string_view body, size_t size,
                                  std::string_view pass, const std::optional<bytes>& salt);

// A whole message of the server, its chunks in order.
struct answer {
  std::vector<sip_message> chunks;
  std::string type;  // The response type; else the request type or the event name.
  std::string id;
  std::string session;
  int error = 0;  // Error-ID, 0 when absent.
  bool salted = false;
  std::string body;  // Decrypted and without the "Command: " prefixes, once opened.
  std::map<std::string, std::string> secrets;  // Secret fields, decrypted, once opened.
  std::string problem;  // Why the message could not be assembled or opened; empty when it was.

  // A header of the first chunk; empty when absent.
  std::string field(std::string_view name) const;
};

// Collects the server's chunks until a message is whole: each number from 0 to that of the last
// chunk (the one with Finished, or without a sequence) is there. A number that comes again is
// ignored. Messages are told apart by ID and, for events, by name.
class assembler {
 public:
  // The message that `chunk` completes, not opened yet; none while chunks are missing.
  std::optional<answer> add(const sip_message& chunk);
  // Messages begun and not yet whole.
  size_t pending() const { return partial_.size(); }

 private:
  struct partial {
    std::map<long, sip_message> chunks;
    std::optional<long> last;
  };
  std::map<std::string, partial> partial_;
};

// Opens a whole message: with a salt, each chunk's base64 body is decoded, the bytes joined and
// decrypted with `pass`, and the secret fields decrypted; then, for an event or an error, the
// "Command: " that begins each chunk's plaintext is taken off. `chunk_size` is the size in
// plaintext characters in which the server cut this message. Sets `problem` when it fails.
void open(answer& message, std::string_view pass, size_t chunk_size);

// The plaintext size of the server's chunks: 420 encrypted and 615 plain, 900 either way when its
// answers go over TCP to the PJSIP stack.
size_t server_chunk_size(bool salted, bool tcp_answers);

}  // namespace phone
