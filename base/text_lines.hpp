// Cutting a text into its lines, as files and replies are read line by line. Pure; any thread.
#pragma once

#include <string_view>
#include <vector>

namespace zelt::base {

// The lines of `text`, each ended by "\n" ("\r\n" counts as one break); a final break starts no
// line, so an empty text has none. The views point into `text`.
std::vector<std::string_view> split_text_lines(std::string_view text);

}  // namespace zelt::base
