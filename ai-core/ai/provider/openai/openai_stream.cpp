#include "ai/provider/openai/openai_stream.hpp"

#include <nlohmann/json.hpp>

#include "ai/provider/stream_attempt.hpp"
#include "base/record/record.hpp"

namespace zelt::provider {

namespace {

const nlohmann::json* member(const nlohmann::json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

const nlohmann::json* first_choice(const nlohmann::json& chunk) {
  const nlohmann::json* choices = member(&chunk, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty()) return nullptr;
  return &(*choices)[0];
}

std::string_view text_of(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return {};
  return value->get_ref<const std::string&>();
}

}  // namespace

std::pair<std::string, std::string> resolve_stream_tool_call(bool has_index, std::uint64_t index,
                                                             std::string_view id,
                                                             std::string_view name,
                                                             StreamToolCallTable& table) {
  if (!id.empty()) {
    if (has_index && !name.empty()) table[index] = {std::string(id), std::string(name)};
    return {std::string(id), std::string(name)};
  }
  if (has_index) {
    if (const auto it = table.find(index); it != table.end()) return it->second;
    if (!name.empty()) {
      auto entry = std::pair<std::string, std::string>("call_idx" + std::to_string(index), name);
      table[index] = entry;
      return entry;
    }
    return {};
  }
  return {std::string(), std::string(name)};
}

OpenAiStreamDecoder::LineResult OpenAiStreamDecoder::take_line(std::string_view raw,
                                                               const Emit& emit) {
  const auto data = event_stream_data(trim_event_stream_line(raw));
  if (!data) return LineResult::Continue;
  if (*data == "[DONE]") return LineResult::Done;
  const auto parsed = record::parse_json(*data);
  if (!parsed) return LineResult::Continue;
  const nlohmann::json& chunk = *parsed;

  // A service that fails after the stream began (an upstream of a router, an overloaded model)
  // sends an error object in place of a chunk; the reply is over, and it did not succeed.
  if (const nlohmann::json* error = member(&chunk, "error"); error && !error->is_null()) {
    const auto message = text_of(member(error, "message"));
    failed_ = true;
    emit(StreamEvent{StreamEvent::Error{message.empty() ? std::string("未知错误") : std::string(message)}});
    return LineResult::Failed;
  }

  const nlohmann::json* choice = first_choice(chunk);
  if (const nlohmann::json* delta = member(choice, "delta")) {
    // Some services name the reasoning text `reasoning` instead of `reasoning_content`.
    auto reasoning = text_of(member(delta, "reasoning_content"));
    if (reasoning.empty()) reasoning = text_of(member(delta, "reasoning"));
    if (!reasoning.empty()) {
      received_delta_ = true;
      if (!(late_reasoning_ == LateReasoning::Drop && has_reply_text_) &&
          !emit(StreamEvent{StreamEvent::ReasoningDelta{std::string(reasoning)}}))
        return LineResult::Gone;
    }
    if (const nlohmann::json* content = member(delta, "content"); content && content->is_string()) {
      const auto& text = content->get_ref<const std::string&>();
      if (!text.empty()) has_reply_text_ = true;
      received_delta_ = true;
      if (!emit(StreamEvent{StreamEvent::TextDelta{text}})) return LineResult::Gone;
    }
    if (const nlohmann::json* calls = member(delta, "tool_calls"); calls && calls->is_array()) {
      for (const nlohmann::json& call : *calls) {
        const nlohmann::json* index = member(&call, "index");
        bool has_index = false;
        std::uint64_t index_value = 0;
        if (index != nullptr && index->is_number_unsigned()) {
          has_index = true;
          index_value = index->get<std::uint64_t>();
        } else if (index != nullptr && index->is_number_integer() && index->get<std::int64_t>() >= 0) {
          has_index = true;
          index_value = static_cast<std::uint64_t>(index->get<std::int64_t>());
        }
        const nlohmann::json* function = member(&call, "function");
        auto [id, name] = resolve_stream_tool_call(has_index, index_value, text_of(member(&call, "id")),
                                                   text_of(member(function, "name")), tool_calls_);
        if (name.empty()) continue;
        received_delta_ = true;
        if (!emit(StreamEvent{StreamEvent::ToolCallDelta{
                std::move(id), std::move(name), std::string(text_of(member(function, "arguments"))),
                std::nullopt}}))
          return LineResult::Gone;
      }
    }
  }
  if (const auto finish = text_of(member(choice, "finish_reason")); !finish.empty()) {
    if (!emit(StreamEvent{StreamEvent::FinishReason{std::string(finish)}})) return LineResult::Gone;
  }
  // Services that report usage in the stream send `"usage": null` on every chunk before the
  // last; only a real usage object ends the reply.
  if (const nlohmann::json* usage = member(&chunk, "usage"); usage && !usage->is_null()) {
    usage_seen_ = true;
    if (!emit(StreamEvent{StreamEvent::Usage{parse_token_usage(*usage)}})) return LineResult::Gone;
  }
  return LineResult::Continue;
}

}  // namespace zelt::provider
