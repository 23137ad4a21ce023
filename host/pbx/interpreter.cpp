// Substitution and the run of an extension, one priority after another.
#include "host/pbx/interpreter.h"

#include "host/channel/channels.h"
#include "host/common.h"
#include "host/pbx/applications.h"
#include "host/pbx/dialplan.h"

namespace halvoran {
namespace {

// The position of the brace that closes the expression whose text starts at `from`, or npos.
size_t closing_brace(std::string_view text, size_t from) {
  // The opening brace lies before `from`, hence 1. Every '{' counts, even without a '$': in
  // "a{b}c}" the match is at 5, not 3.
  int depth = 1;
  for (size_t at = from; at < text.size(); ++at) {
    if (text[at] == '{') ++depth;
    if (text[at] == '}' && --depth == 0) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string substitute(run_frame& frame, std::string_view text) {
  std::string result;
  while (!text.empty()) {
    const size_t start = text.find("${");
    const size_t end = start == std::string_view::npos ? start : closing_brace(text, start + 2);
    if (end == std::string_view::npos) {
      result.append(text);
      break;
    }
    result.append(text.substr(0, start));
    // The recursion resolves the inside first: with B holding 1, "${A${B}}" evaluates "A1". The
    // value goes straight to the result, outside the text still to be scanned.
    result += evaluate(&frame, substitute(frame, text.substr(start + 2, end - start - 2)));
    text.remove_prefix(end + 1);
  }
  return result;
}

std::vector<std::string_view> split_outside_expressions(std::string_view text, char delimiter,
                                                        size_t limit) {
  std::vector<std::string_view> pieces;
  size_t piece_start = 0;
  for (size_t at = 0; at < text.size() && pieces.size() + 1 < limit; ++at) {
    if (text.substr(at, 2) == "${") {
      const size_t end = closing_brace(text, at + 2);
      if (end == std::string_view::npos) break;
      // Lands on the closing brace; the loop's increment then steps past it.
      at = end;
    } else if (text[at] == delimiter) {
      pieces.push_back(text.substr(piece_start, at - piece_start));
      piece_start = at + 1;
    }
  }
  // There is always at least one piece, even for empty text, so callers may read the first
  // unchecked.
  pieces.push_back(text.substr(piece_start));
  return pieces;
}

bool run_extension(run_frame& frame, std::string_view context, std::string_view extension) {
  if (!extension_exists(context, extension)) return false;
  const current_run_scope running(frame);
  int after = 0;
  // Each step looks the plan up anew, so changes made during a run affect its later priorities.
  while (const auto priority = next_priority(context, extension, after)) {
    after = priority->number;
    // A call that has ended runs nothing more.
    if (frame.channel && channel_hung_up(*frame.channel)) break;
    if (execute_application(frame, priority->application, priority->data) < 0) break;
  }
  // True means that the extension existed, even if the run ended early.
  return true;
}

}  // namespace halvoran
