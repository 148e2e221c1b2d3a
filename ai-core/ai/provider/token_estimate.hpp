// The provider layer's one estimate of how many tokens a text costs, where no tokenizer is at
// hand: the context-window check, the request composition line and the router's request size all
// count with it. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelt::provider {

// 0 for an empty text; otherwise ceil(33 × v / 40) with v = ceil(others / 3.5) + 2 × CJK, where
// CJK counts the code points U+2E80..U+9FFF, U+F900..U+FAFF and U+FF00..U+FFEF (CJK and
// full-width forms) and others all the rest.
std::uint64_t estimate_text_tokens(std::string_view text);

}  // namespace zelt::provider
