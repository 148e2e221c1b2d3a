// ASCII case changes the detectors share. Unicode white space, trimming and UTF-8 decoding are
// base/utf8.hpp's.
#pragma once

#include <string>
#include <string_view>

namespace zelt::secret_guard {

// Only a–z change (lower-casing is base::ascii_lower).
std::string ascii_upper(std::string_view text);

}  // namespace zelt::secret_guard
