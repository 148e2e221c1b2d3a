// The small text operations the detectors share: Unicode white space (the White_Space
// property), trimming, ASCII case changes and counts of Unicode scalar values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelt::secret_guard {

bool is_white_space(char32_t code_point);

// The code point starting at byte `at` of `text` and its length in bytes (1 for a stray byte).
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t* length);

// `text` without leading and trailing Unicode white space (stray bytes are not white space).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Only A–Z and a–z change.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// The number of code points (a stray byte counts as one).
std::size_t count_scalar_values(std::string_view text);

}  // namespace zelt::secret_guard
