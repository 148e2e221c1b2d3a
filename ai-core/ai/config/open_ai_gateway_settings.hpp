// The settings of the server's OpenAI-compatible chat gateway, held under the configuration key
// `openai_gateway`: whether it answers, its request limits, its model-list cache and where the
// tools of a request run by default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/record/record.hpp"

namespace zelt::config {

// Every key defaults; `{}`, `[]` and a configuration without `openai_gateway` give the member
// initialisers. Values are stored as read: the gateway itself raises `max_messages` 0 to 1 and
// `max_content_chars` below 1000 to 1000. Every key is always written.
struct OpenAiGatewaySettings {
  bool enabled = true;
  // Requests accepted per minute; 0 means no limit.
  std::size_t rate_limit_per_min = 120;
  // Where the tools of a request run when it names no mode: "server" (compared without regard to
  // case) on the agent, any other text on the calling client. Free text, not checked here.
  std::string default_tool_execution = "client";
  std::uint64_t models_cache_ttl_secs = 60;
  std::size_t max_messages = 256;
  std::size_t max_content_chars = 128000;
  std::size_t max_body_bytes = 4194304;
  // Streamed replies end with the token usage.
  bool stream_usage = true;

  bool operator==(const OpenAiGatewaySettings&) const = default;
};

constexpr auto record_fields(record::of<OpenAiGatewaySettings>) {
  using R = OpenAiGatewaySettings;
  using record::field;
  using record::usize;
  return record::describe<R>(
      "OpenAiGatewaySettings", record::defaults, field("enabled", &R::enabled),
      field("rate_limit_per_min", &R::rate_limit_per_min, usize),
      field("default_tool_execution", &R::default_tool_execution),
      field("models_cache_ttl_secs", &R::models_cache_ttl_secs), field("max_messages", &R::max_messages, usize),
      field("max_content_chars", &R::max_content_chars, usize), field("max_body_bytes", &R::max_body_bytes, usize),
      field("stream_usage", &R::stream_usage));
}
ZELT_RECORD_CODEC_DECLARE(OpenAiGatewaySettings);

}  // namespace zelt::config
