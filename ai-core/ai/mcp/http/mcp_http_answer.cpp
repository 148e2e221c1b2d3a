#include "ai/mcp/http/mcp_http_answer.hpp"

#include "base/text_case.hpp"

namespace zelt::mcp {

namespace {

// The answer to `id` among the messages of one JSON value (one message or a batch).
std::optional<nlohmann::json> http_answer_to(nlohmann::json value, std::uint64_t id) {
  const auto matches = [id](const nlohmann::json& m) {
    if (!m.is_object()) return false;
    const auto found = m.find("id");
    return found != m.end() && found->is_number_integer() && found->get<std::uint64_t>() == id &&
           (m.contains("result") || m.contains("error"));
  };
  if (value.is_array()) {
    for (auto& item : value)
      if (matches(item)) return std::move(item);
    return std::nullopt;
  }
  if (matches(value)) return value;
  return std::nullopt;
}

}  // namespace

http::StreamControl McpHttpAnswerReader::on_head(const http::ResponseHead& head) {
  head_ = head;
  const auto type = http::find_header(head.headers, "Content-Type");
  events_ = type && base::ascii_lower(*type).find("text/event-stream") != std::string::npos;
  const bool ok = head.status >= 200 && head.status <= 299;
  return ok && id_ ? http::StreamControl::Continue : http::StreamControl::Stop;
}

http::StreamControl McpHttpAnswerReader::on_body(std::string_view bytes) {
  if (!events_) {
    body_.append(bytes);
    return http::StreamControl::Continue;
  }
  parser_.feed(bytes, [&](http::ServerSentEvent&& event) {
    if (answer_ || !id_) return;
    auto value = nlohmann::json::parse(event.data, nullptr, /*allow_exceptions=*/false);
    if (!value.is_discarded()) answer_ = http_answer_to(std::move(value), *id_);
  });
  return answer_ ? http::StreamControl::Stop : http::StreamControl::Continue;
}

std::optional<nlohmann::json> McpHttpAnswerReader::answer() {
  if (!answer_ && !events_ && id_) {
    auto value = nlohmann::json::parse(body_, nullptr, /*allow_exceptions=*/false);
    if (!value.is_discarded()) answer_ = http_answer_to(std::move(value), *id_);
  }
  return std::move(answer_);
}

}  // namespace zelt::mcp
