// The program name that starts every usage line, taken from the path the program was started by.
#pragma once

#include <string>
#include <string_view>

namespace zelt::cli {

// `zelt`, `zelk`, `agent` or `zelt-agent` when the file name without its extension is exactly
// one of these words (so the short aliases show their own name); otherwise the file name with its
// extension; "zelt-agent" when the path has no file name or is not valid UTF-8.
std::string choose_usage_name(std::string_view program_path);

}  // namespace zelt::cli
