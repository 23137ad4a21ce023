// Runs a host manager action inside the host, without a connection, and reads its reply. Any
// thread; actions go through one at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/common.h"
#include "support/json.h"

namespace zorbel {

// The reply of one action, cut at each blank line: block 0 is the response, the others are the
// events of a list. Text after the last blank line is no block.
struct hmihook_reply {
  std::vector<std::string> blocks;
};

// Lines end with LF or CR LF. None when the action gave no output with a blank line in it.
std::optional<hmihook_reply> hmihook_action(const std::string& action);

// The value of the header `name` (with its colon, such as "Response:"), ignoring case. The name
// counts only at the start of a line; its value is the rest of that line, trimmed. None when the
// block has no such header.
std::optional<std::string> hmihook_header(std::string_view block, std::string_view name);

// The same, "" when absent, or when the value with a closing NUL would need more than `size`
// bytes (1024 for hmihook_get_header).
std::string hmihook_get_header_value(std::string_view block, std::string_view name, size_t size);
inline std::string hmihook_get_header(std::string_view block, std::string_view name) {
  return hmihook_get_header_value(block, name, 1024);
}

// Sets `member` of `object` to the header's value as a JSON string. -1 when the header is absent.
int hmihook_append_header_value(json& object, const char* member, std::string_view block,
                                std::string_view name);

// True when the action gave blocks and the "Response:" of block 0 is "success", ignoring case.
bool hmihook_succeeded(const std::optional<hmihook_reply>& reply);

// Starts and stops the bridge's shared state. Called by the method frame.
int hmihook_load();
void hmihook_unload();

}  // namespace zorbel
