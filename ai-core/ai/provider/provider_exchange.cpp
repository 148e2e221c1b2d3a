#include "ai/provider/provider_exchange.hpp"

#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/provider/failover/provider_failure.hpp"
#include "ai/provider/openai/openai_request.hpp"

namespace zelt::provider {

http::HttpRequest provider_post_request(std::string url, http::Headers headers,
                                        const nlohmann::json& body,
                                        std::chrono::milliseconds timeout) {
  http::HttpRequest r;
  r.method = http::Method::Post;
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body = body_text(body);
  r.timeout = timeout;
  r.max_response_bytes = kMaxProviderReplyBytes;
  r.max_redirects = 0;
  return r;
}

std::expected<CompletionResult, ApiError> provider_reply(const http::HttpResponse& answer,
                                                         ReplyParser parse,
                                                         std::string_view shown_url) {
  if (answer.is_success()) return parse(answer.body);
  return std::unexpected(classify_provider_http_error(static_cast<std::uint16_t>(answer.status),
                                                      answer.body, shown_url));
}

}  // namespace zelt::provider
