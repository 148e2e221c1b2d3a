// A provider HTTP exchange as every wire client makes it: the POST of a JSON body with the bounds
// that all provider requests share, and the reading of a whole answer into a result or an
// `ApiError`. Pure; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/call_model.hpp"
#include "base/http/http_client.hpp"

namespace zelt::provider {

// A reply or error body larger than this is not a chat reply; reading stops there.
inline constexpr std::size_t kMaxProviderReplyBytes = std::size_t{32} << 20;

// The POST of `body` (as compact JSON) to `url` with `headers`: the whole exchange bounded by
// `timeout`, at most `kMaxProviderReplyBytes` of answer, and no redirect followed, because the API
// key travels with the request (in a header or in the address) and a redirect could carry it to
// another host.
http::HttpRequest provider_post_request(std::string url, http::Headers headers,
                                        const nlohmann::json& body,
                                        std::chrono::milliseconds timeout);

// Reads the body of a 2xx answer into a result.
using ReplyParser = std::expected<CompletionResult, ApiError> (*)(std::string_view body);

// A whole answer: a 2xx body read by `parse`, any other status classified
// (classify_provider_http_error) with `shown_url`, the request's address as it may be shown.
std::expected<CompletionResult, ApiError> provider_reply(const http::HttpResponse& answer,
                                                         ReplyParser parse,
                                                         std::string_view shown_url);

}  // namespace zelt::provider
