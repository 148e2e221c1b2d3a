// Turns a failed HTTP exchange with a model provider into an `ApiError`: the classification of an
// error status with its body, and the text of a transport failure with a hint for the user.
// Shared by every wire client. Pure apart from one log line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider_error/api_error.hpp"
#include "base/http/transport_error.hpp"

namespace zelt::provider {

// Classifies an error status: context overflow (400, 404 or 413 with a context-length text, with
// the window sizes of local model servers spelled out), configuration (400, 404), authentication
// (401, 403), balance (402, or any other status whose body talks of billing or quota), rate limit
// (429, waiting the body's `retry_after` seconds or 5), else network. The message is
// "HTTP {status}: {first 300 characters of the body}" plus " (请求: {address})" when an address
// is given. `address` is shown and logged without any "user:password@" part. Logs one WARN line
// under "ai.provider"; a 429 also counts in the task governor's rate-limit metric.
ApiError classify_provider_http_error(std::uint16_t status, std::string_view body,
                                      std::optional<std::string_view> address);

// The text of a transport failure: its text with the chain of causes ("; caused by: ..."), then a
// hint when the body broke off ("body error") or the request timed out. Clients wrap it in
// `ApiError::network`.
std::string format_transport_error(const http::TransportError& error);

// The ASCII digits right after the first occurrence of `key` in `text` (no white space skipped),
// as a number; nothing when there are none or they do not fit 64 bits.
std::optional<std::uint64_t> number_after_key(std::string_view text, std::string_view key);

}  // namespace zelt::provider
