// Unsigned numbers in the header texts of update packages (patch sizes, tar fields), with the
// parser's descriptions that the update messages carry.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zelt::core {

// `text` (an optional leading '+', then digits of `radix`, 8 or 10) as an unsigned 64-bit number.
// Fails with "cannot parse integer from empty string", "invalid digit found in string" or
// "number too large to fit in target type".
std::expected<std::uint64_t, std::string> parse_unsigned_text(std::string_view text, unsigned radix);

}  // namespace zelt::core
