// The bridge by which methods run host manager actions inside the host: one action at a time
// through the module's manager hook, whose output collects in one buffer, and the readers of the
// headers of its reply.
#include "api/phone_method_internal_api/bridge.h"

#include <mutex>

#include "halvoran/manager.h"
#include "support/guarded.h"

namespace zorbel {
namespace {

constexpr size_t buffer_room = 8096;
constexpr std::string_view block_end = "\r\n\r\n";

// Under hmihook_lock, from the emptying of the buffer to the copy of what the action wrote; none
// while the bridge is not loaded.
std::mutex hmihook_lock;
std::optional<std::string> hmihook_buffer;

// The host runs the action on the calling thread, which holds hmihook_lock meanwhile.
int hmihook_helper(int, const char*, const char* text) {
  guarded([&] {
    if (hmihook_buffer && text) hmihook_buffer->append(text);
  });
  return 0;
}

constexpr hlv_manager_hook hook = {"phone_method_internal_api", hmihook_helper};

// The rest of the line that starts at `from`, without its line end.
std::string_view rest_of_line(std::string_view block, size_t from) {
  const std::string_view rest = block.substr(from);
  return rest.substr(0, rest.find('\n'));
}

}  // namespace

int hmihook_load() {
  const std::scoped_lock lock(hmihook_lock);
  hmihook_buffer.emplace().reserve(buffer_room);
  return 0;
}

void hmihook_unload() {
  const std::scoped_lock lock(hmihook_lock);
  hmihook_buffer.reset();
}

std::optional<hmihook_reply> hmihook_action(const std::string& action) {
  std::string output;
  {
    const std::scoped_lock lock(hmihook_lock);
    if (!hmihook_buffer) return std::nullopt;
    hmihook_buffer->clear();
    hlv_hook_send_action(&hook, action.c_str());
    output.swap(*hmihook_buffer);
  }
  hmihook_reply reply;
  std::string_view rest = output;
  for (size_t end; (end = rest.find(block_end)) != rest.npos;) {
    reply.blocks.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + block_end.size());
  }
  if (reply.blocks.empty()) return std::nullopt;
  return reply;
}

std::optional<std::string> hmihook_header(std::string_view block, std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (size_t line = 0; line < block.size();) {
    if (istarts_with(block.substr(line), name)) {
      return std::string(trim(rest_of_line(block, line + name.size())));
    }
    const size_t next = block.find('\n', line);
    if (next == block.npos) break;
    line = next + 1;
  }
  return std::nullopt;
}

std::string hmihook_get_header_value(std::string_view block, std::string_view name, size_t size) {
  std::optional<std::string> value = hmihook_header(block, name);
  if (!value || value->size() + 1 > size) return "";
  return std::move(*value);
}

int hmihook_append_header_value(json& object, const char* member, std::string_view block,
                                std::string_view name) {
  const std::optional<std::string> value = hmihook_header(block, name);
  if (!value) return -1;
  return guarded_or(-1, [&] {
    object.set(member, *value);
    return 0;
  });
}

bool hmihook_succeeded(const std::optional<hmihook_reply>& reply) {
  return reply && !reply->blocks.empty() &&
         iequals(hmihook_header(reply->blocks[0], "Response:").value_or(""), "success");
}

}  // namespace zorbel
