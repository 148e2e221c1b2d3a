// The existing project file a slightly misspelt path in a user's message stands for.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelt::ingress {

// For one token of a message and the project's relative file paths ("/" separated, in the order
// the caller found them): the one candidate the token misspells by a single edit, as written in
// the list, or nothing. The token is stripped of white space, quotes and brackets; absolute, home
// and ".." paths, tokens that do not look like paths, and tokens naming an existing file (ignoring
// ASCII case) give nothing. Pure.
std::optional<std::string> suggest_path_correction(std::string_view token, std::span<const std::string> candidates);

}  // namespace zelt::ingress
