// The requests that need no configuration: Echo, which tests the path before any handshake, Ping,
// which keeps a session fresh, and File, which delivers a file of file_directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "module/phone_config.h"
#include "module/phone_message/protocol.h"
#include "module/phone_network_handler2.h"
#include "module/phone_request/dispatch.h"
#include "support/file.h"
#include "support/guarded.h"
// Requests are answered from the phone configuration, against the usual direction of includes.
#include "users/phone_users/userlist.h"

namespace zorbel {
namespace {

constexpr size_t echo_uri_limit = 78;
constexpr size_t max_path = 4095;
constexpr size_t read_piece = 2047;

// Every phone with a primary line, which phones show when no other contacts are configured.
std::optional<std::string> default_contacts() {
  std::string document;
  phone_user_get_default_contacts_xml(document);
  return document;
}

std::optional<std::string> null_contacts() {
  return "<contacts group_name=\"null\" editable=\"0\" />\n";
}

constexpr struct {
  const char* name;
  std::optional<std::string> (*document)();
} built_in_files[] = {
    {"default", default_contacts},
    {"null", null_contacts},
};

std::optional<std::string> resolved(const std::string& path) {
  const c_text real(realpath(path.c_str(), nullptr));
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// The bytes of a regular file inside `directory`; none for anything else, or when reading fails.
std::optional<std::string> file_inside(const std::string& directory, std::string_view name) {
  const std::string path = cut(directory + "/" + std::string(name), max_path);
  const std::optional<std::string> base = resolved(directory);
  const std::optional<std::string> target = resolved(path);
  // Dot-dot components and symbolic links are resolved first, so neither leads outside.
  if (!base || !target || !target->starts_with(*base + "/")) {
    KVEX_LOG("Failed to open file %s\n", path.c_str());
    return std::nullopt;
  }
  // Opening without blocking, then asking the open file, leaves no gap for a swap in between.
  const descriptor file(open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  struct stat status {};
  if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    KVEX_LOG("Failed to open file %s\n", path.c_str());
    return std::nullopt;
  }
  std::string bytes;
  char piece[read_piece];
  for (;;) {
    const ssize_t size = TEMP_FAILURE_RETRY(read(file.get(), piece, sizeof piece));
    if (size == 0) return bytes;
    if (size < 0) {
      KVEX_LOG("Failed to read file %s\n", path.c_str());
      return std::nullopt;
    }
    bytes.append(piece, static_cast<size_t>(size));
  }
}

// What a FileRequest asks for; none when the answer is -98.
std::optional<std::string> requested_file(std::string_view body) {
  const size_t start = body.find("file://");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view name = body.substr(start + 7);
  name = name.substr(0, name.find_first_of("\r\n"));
  if (name.empty()) {
    KVEX_LOG("File request with null filename\n");
    return std::nullopt;
  }
  for (const auto& file : built_in_files) {
    if (iequals(name, file.name)) return file.document();
  }
  return file_inside(phone_config_get()->file_directory, name);
}

}  // namespace

int handle_request_echo(phone_msg_transaction* transaction) {
  const auto owned = ref<phone_msg_transaction>::adopt(transaction);
  guarded([&] {
    const hlv_msg* const request = owned->first_msg.get();
    const char* const uri = request ? hlv_msg_get_var(request, header::response_uri) : nullptr;
    const std::string response_uri = phone_msg_response_uri(
        uri, request ? hlv_msg_get_var(request, header::pjsip_transport) : nullptr, echo_uri_limit);
    auto answer = phone_msg_to_phone(phone_msg_context_for(or_empty(uri)));
    hlv_msg_set_var(answer.get(), header::response_type, "EchoResponse");
    hlv_msg_set_var(answer.get(), header::error_id, "0");
    if (!or_empty(uri).empty()) {
      hlv_msg_set_var(answer.get(), header::response_uri, response_uri.c_str());
    }
    if (!owned->id.empty()) hlv_msg_set_var(answer.get(), header::id, owned->id.c_str());
    hlv_msg_set_body(answer.get(), owned->body.c_str());
    phone_network_handler2_write_msg(std::move(answer));
  });
  return 0;
}

int handle_request_ping(phone_msg_transaction* transaction) {
  guarded([&] { phone_msg_send_and_destroy(ref<phone_msg_transaction>::adopt(transaction)); });
  return 0;
}

int handle_request_file(phone_msg_transaction* transaction) {
  auto owned = ref<phone_msg_transaction>::adopt(transaction);
  guarded([&] {
    if (phone_msg_outgoing* const answer = owned->outgoing.get()) {
      if (const std::optional<std::string> file = requested_file(owned->body)) {
        answer->body += *file;
      } else {
        answer->error_id = error_file_not_found;
      }
    }
    phone_msg_send_and_destroy(std::move(owned));
  });
  return 0;
}

}  // namespace zorbel
