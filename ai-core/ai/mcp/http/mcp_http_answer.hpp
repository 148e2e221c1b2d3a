// The reader of what an MCP server over streamable HTTP answers to one POST: a JSON body, read
// whole, or an event stream read until the event that carries the answer. The answer is the
// message, or the member of a batch, with the request's id and a `result` or an `error`. One
// reader per request, fed by the HTTP client on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/http/event_stream_parser.hpp"
#include "base/http/http_client.hpp"

namespace zelt::mcp {

class McpHttpAnswerReader final : public http::StreamReceiver {
 public:
  // `id` is the request's; without one (a notification) the body is not read at all.
  explicit McpHttpAnswerReader(std::optional<std::uint64_t> id) : id_(id) {}

  // Goes on for a success status when an answer is awaited; an event stream when the content type
  // says "text/event-stream" (any case).
  http::StreamControl on_head(const http::ResponseHead& head) override;
  // Stops once the event stream has given the answer.
  http::StreamControl on_body(std::string_view bytes) override;

  const http::ResponseHead& head() const { return head_; }
  // The answer, from the stream or from the whole JSON body; nothing when none came. Once.
  std::optional<nlohmann::json> answer();

 private:
  std::optional<std::uint64_t> id_;
  http::ResponseHead head_;
  bool events_ = false;
  std::string body_;
  http::EventStreamParser parser_;
  std::optional<nlohmann::json> answer_;
};

}  // namespace zelt::mcp
