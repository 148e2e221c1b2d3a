// The query string of a request, as the routes that take one read it: `key=value` pairs joined
// by '&', each part percent-decoded with '+' as a space.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::web_api {

// The value of `key` (the last one when given twice; the empty text for a key without '='), or
// nothing.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

}  // namespace zelt::web_api
