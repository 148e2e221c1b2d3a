// The records the OpenAI-compatible gateway writes: the blocking completion, the streamed chunk,
// the model list and the error body. Keys go out in the order of each record's fields; a key
// marked "omitted when absent" is not written at all. The free JSON parts (the tool-call entries
// of a delta, the usage chunk) keep their keys in ascending order, as nlohmann::json holds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/provider/chat_message.hpp"
#include "ai/provider/gateway/gateway_engine.hpp"
#include "base/record/record.hpp"

namespace zelt::provider {

constexpr auto record_fields(record::of<GatewayError>) {
  using E = GatewayError;
  return record::describe<E>("GatewayError", record::field("message", &E::message), record::field("type", &E::type),
                             record::field("code", &E::code, record::skip_if_none, record::default_value));
}

// The body of an error reply and the data of a stream's error event: {"error": {...}}.
struct GatewayErrorBody {
  GatewayError error;
};
constexpr auto record_fields(record::of<GatewayErrorBody>) {
  return record::describe<GatewayErrorBody>("GatewayErrorBody", record::field("error", &GatewayErrorBody::error));
}

// The compact JSON text of {"error": error}.
std::string gateway_error_body(const GatewayError& error);

struct CompletionUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;
};
constexpr auto record_fields(record::of<CompletionUsage>) {
  using U = CompletionUsage;
  return record::describe<U>("CompletionUsage", record::field("prompt_tokens", &U::prompt_tokens),
                             record::field("completion_tokens", &U::completion_tokens),
                             record::field("total_tokens", &U::total_tokens));
}

struct ChoiceMessage {
  std::string role = "assistant";
  std::optional<std::string> content;
  std::optional<std::string> reasoning_content;
  std::optional<std::vector<ToolCall>> tool_calls;
};
constexpr auto record_fields(record::of<ChoiceMessage>) {
  using M = ChoiceMessage;
  return record::describe<M>("ChoiceMessage", record::field("role", &M::role),
                             record::field("content", &M::content, record::skip_if_none),
                             record::field("reasoning_content", &M::reasoning_content, record::skip_if_none),
                             record::field("tool_calls", &M::tool_calls, record::skip_if_none));
}

struct ChatChoice {
  std::uint32_t index = 0;
  ChoiceMessage message;
  // "stop", "length", "content_filter" or "tool_calls".
  std::string finish_reason = "stop";
};
constexpr auto record_fields(record::of<ChatChoice>) {
  using C = ChatChoice;
  return record::describe<C>("ChatChoice", record::field("index", &C::index), record::field("message", &C::message),
                             record::field("finish_reason", &C::finish_reason));
}

// The reply to a request without streaming; always one choice.
struct ChatCompletion {
  std::string id;
  std::string object = "chat.completion";
  std::int64_t created = 0;
  std::string model;
  std::vector<ChatChoice> choices;
  CompletionUsage usage;
};
constexpr auto record_fields(record::of<ChatCompletion>) {
  using C = ChatCompletion;
  return record::describe<C>("ChatCompletion", record::field("id", &C::id), record::field("object", &C::object),
                             record::field("created", &C::created), record::field("model", &C::model),
                             record::field("choices", &C::choices), record::field("usage", &C::usage));
}

// Each key omitted when absent, so a delta may be the empty object.
struct ChunkDelta {
  std::optional<std::string> role;
  std::optional<std::string> content;
  std::optional<std::string> reasoning_content;
  // A list of tool-call entries (free JSON objects).
  std::optional<nlohmann::json> tool_calls;
};
constexpr auto record_fields(record::of<ChunkDelta>) {
  using D = ChunkDelta;
  return record::describe<D>("ChunkDelta", record::field("role", &D::role, record::skip_if_none),
                             record::field("content", &D::content, record::skip_if_none),
                             record::field("reasoning_content", &D::reasoning_content, record::skip_if_none),
                             record::field("tool_calls", &D::tool_calls, record::skip_if_none));
}

struct ChunkChoice {
  std::uint32_t index = 0;
  ChunkDelta delta;
  std::optional<std::string> finish_reason;
};
constexpr auto record_fields(record::of<ChunkChoice>) {
  using C = ChunkChoice;
  return record::describe<C>("ChunkChoice", record::field("index", &C::index), record::field("delta", &C::delta),
                             record::field("finish_reason", &C::finish_reason, record::skip_if_none));
}

struct ChatCompletionChunk {
  std::string id;
  std::string object = "chat.completion.chunk";
  std::int64_t created = 0;
  std::string model;
  std::vector<ChunkChoice> choices;
};
constexpr auto record_fields(record::of<ChatCompletionChunk>) {
  using C = ChatCompletionChunk;
  return record::describe<C>("ChatCompletionChunk", record::field("id", &C::id), record::field("object", &C::object),
                             record::field("created", &C::created), record::field("model", &C::model),
                             record::field("choices", &C::choices));
}

struct ModelEntry {
  std::string id;
  std::string object = "model";
  std::int64_t created = 0;
  std::string owned_by = "zelt-agent";
  bool operator==(const ModelEntry&) const = default;
};
constexpr auto record_fields(record::of<ModelEntry>) {
  using M = ModelEntry;
  return record::describe<M>("ModelEntry", record::field("id", &M::id), record::field("object", &M::object),
                             record::field("created", &M::created), record::field("owned_by", &M::owned_by));
}

// The reply of GET /v1/models.
struct ModelList {
  std::string object = "list";
  std::vector<ModelEntry> data;
  bool operator==(const ModelList&) const = default;
};
constexpr auto record_fields(record::of<ModelList>) {
  return record::describe<ModelList>("ModelList", record::field("object", &ModelList::object),
                                     record::field("data", &ModelList::data));
}

}  // namespace zelt::provider
