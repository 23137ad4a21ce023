// Actions as they arrive, and the replies that handlers write.
#include <cstdarg>

#include "host/common.h"
#include "host/manager/manager.h"
#include "support/manager.h"

using namespace halvoran;

namespace {

// Turns the text of an action into a list of headers and lets handlers append their answers to
// session->reply. parse_message passes its lines to add_header_line. The ack and error functions
// build a block through response_block, which repeats the ActionID found by hlvman_get_header so
// that a client can match answer and action.
std::string_view without_line_break(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

void manager::add_header_line(hlvman_message& message, std::string_view line) {
  const auto [name, value] = split_once(line, ':');
  // A line without a colon, or with nothing before it such as ": x", is skipped, and the rest of
  // the block still counts.
  if (!value || trim(name).empty()) return;
  message.headers.emplace_back(trim(name), trim(*value));
}

hlvman_message manager::parse_message(std::string_view text) {
  hlvman_message message;
  for (const std::string_view line : split(text, '\n')) {
    const std::string_view content = without_line_break(line);
    // The block ends at the first blank line after a header: "\r\nA: 1\r\n\r\nB: 2" yields A
    // alone.
    if (content.empty()) {
      if (message.headers.empty()) continue;  // Blank lines before the block are no block.
      break;
    }
    add_header_line(message, content);
  }
  return message;
}

std::string manager::response_block(const hlvman_message& message, const char* response,
                                    const char* text, const char* list_state) {
  manager_block block;
  block.add("Response", response)
      .add_unless_empty("ActionID", hlvman_get_header(&message, "ActionID"));
  if (list_state) block.add("EventList", list_state);
  block.add_unless_empty("Message", without_line_break(or_empty(text)));
  return block.lines() + "\r\n";
}

const char* hlvman_get_header(const hlvman_message* message, const char* name) {
  // When a header is repeated the first one wins. The pointer returned is into the message and
  // lives no longer than it.
  for (const auto& [header, value] : message->headers) {
    if (iequals(header, name)) return value.c_str();
  }
  return "";
}

void hlvman_append(hlvman_session* session, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  guarded([&] { session->reply += vformat(format, arguments); });
  va_end(arguments);
}

void hlvman_send_ack(hlvman_session* session, const hlvman_message* message, const char* text) {
  guarded([&] { session->reply += manager::response_block(*message, "Success", text); });
}

void hlvman_send_error(hlvman_session* session, const hlvman_message* message, const char* text) {
  guarded([&] { session->reply += manager::response_block(*message, "Error", text); });
}

void hlvman_send_listack(hlvman_session* session, const hlvman_message* message, const char* text,
                         const char* list_state) {
  guarded([&] {
    // A null list_state becomes "" here, since null would make response_block leave EventList out.
    session->reply +=
        manager::response_block(*message, "Success", text, list_state ? list_state : "");
  });
}
