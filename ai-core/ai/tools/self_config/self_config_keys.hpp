// The keys that the `self_config` tool may change in its restricted mode: model parameters,
// response cache, web search, browser, memory and the switches of the remote channels. None of
// them holds a secret, an address, a command, a hook or a permission. Pure; any thread.
#pragma once

#include <span>
#include <string_view>

namespace zelt::tools {

// The keys, byte for byte.
std::span<const std::string_view> restricted_self_config_keys();

// True when the trimmed key is one of restricted_self_config_keys(); the comparison is exact, so
// case matters. An empty key is false.
bool is_restricted_self_config_key(std::string_view key);

}  // namespace zelt::tools
