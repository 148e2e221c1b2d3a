// Reads an `ApiError` back from its display text (`fmt_api_error`), for errors that travel as
// text: a stream's `Error` event carries only the display text of the error that ended it.
#pragma once

#include <string_view>

#include "ai/provider_error/api_error.hpp"

namespace zelt::provider {

// The error whose display text `text` is: each fixed prefix of `fmt_api_error` gives its kind
// with the rest as the message (the rate limit's wait, the token counts and the tool name read
// back too); "已取消" is `Cancelled`; any other text is `Other` with the text as its message.
ApiError api_error_from_display_text(std::string_view text);

}  // namespace zelt::provider
