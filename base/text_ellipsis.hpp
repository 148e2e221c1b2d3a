// Shortening a text for a one-line display: trimmed first, then cut by characters with "…" where
// it was cut (contract summaries, prompt sections, one-line notes). Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelt::base {

// `text` trimmed of Unicode white space at both ends, then cut to its first `max_chars`
// characters followed by "…" (U+2026) when it holds more.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars);

}  // namespace zelt::base
