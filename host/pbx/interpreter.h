// The interpreter of the dialplan: substitution of "${...}" and the run of an extension. Any
// thread; a run stays on the thread that started it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/pbx/variables.h"

namespace halvoran {

// `text` with each "${NAME}" or "${FUNCTION(arguments)}" replaced by its value. The inner text is
// substituted first, so expressions nest; a value that comes out is never scanned again. An
// expression without its closing brace stays as written.
std::string substitute(run_frame& frame, std::string_view text);

// Splits unsubstituted `text` at each `delimiter` outside "${...}", into at most `limit` pieces,
// the last taking the rest.
std::vector<std::string_view> split_outside_expressions(std::string_view text, char delimiter,
                                                        size_t limit);

// Runs the priorities of `extension` in `context` in ascending order, until one ends the run or
// none is left. False when there is no such extension.
bool run_extension(run_frame& frame, std::string_view context, std::string_view extension);

}  // namespace halvoran
