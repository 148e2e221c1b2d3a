#include "ai/provider/anthropic/anthropic_stream.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "ai/provider/stream_attempt.hpp"

namespace zelt::provider {

namespace {

const nlohmann::json* find_member(const nlohmann::json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

const std::string* string_member(const nlohmann::json* object, const char* key) {
  const nlohmann::json* value = find_member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::uint64_t> index_of(const nlohmann::json& event) {
  const nlohmann::json* index = find_member(&event, "index");
  if (index == nullptr) return std::nullopt;
  if (index->is_number_unsigned()) return index->get<std::uint64_t>();
  if (index->is_number_integer() && index->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(index->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

StreamEvent AnthropicStreamDecoder::tool_fragment(ToolBlock& block, std::string arguments) {
  std::optional<std::string> signature;
  if (!block.announced) {
    block.announced = true;
    // The signed thinking goes back with this reply's tool calls; the first one carries it.
    if (!signature_sent_ && !signature_.empty()) {
      signature = signature_;
      signature_sent_ = true;
    }
  }
  return StreamEvent{StreamEvent::ToolCallDelta{block.id, block.name, std::move(arguments), std::move(signature)}};
}

AnthropicStreamDecoder::LineResult AnthropicStreamDecoder::take_line(std::string_view raw,
                                                                     const Emit& emit) {
  const auto data = event_stream_data(trim_event_stream_line(raw));
  if (!data) return LineResult::Continue;
  const auto event = nlohmann::json::parse(*data, nullptr, false);
  if (event.is_discarded()) return LineResult::Continue;
  const std::string* type = string_member(&event, "type");
  if (type == nullptr) return LineResult::Continue;

  const auto deliver = [&](StreamEvent e) { return emit(std::move(e)) ? LineResult::Continue : LineResult::Gone; };

  if (*type == "error") {
    const std::string* message = string_member(find_member(&event, "error"), "message");
    emit(StreamEvent{StreamEvent::Error{message ? *message : std::string("未知错误")}});
    return LineResult::Ended;
  }
  if (*type == "message_stop") {
    emit(StreamEvent{StreamEvent::Usage{usage()}});
    return LineResult::Ended;
  }
  if (*type == "message_start") {
    // The input counts come only here; message_delta carries the output count.
    if (const nlohmann::json* usage = find_member(find_member(&event, "message"), "usage"))
      counts_ = AnthropicUsageCounts::read(*usage);
    return LineResult::Continue;
  }
  if (*type == "message_delta") {
    if (const nlohmann::json* usage = find_member(&event, "usage"))
      counts_.merge(AnthropicUsageCounts::read(*usage));
    return LineResult::Continue;
  }
  if (*type == "content_block_start") {
    const nlohmann::json* block = find_member(&event, "content_block");
    const std::string* id = string_member(block, "id");
    const std::string* name = string_member(block, "name");
    const auto index = index_of(event);
    if (index && id && name && !id->empty() && !name->empty()) {
      ToolBlock tool;
      tool.id = *id;
      tool.name = *name;
      // Some services send the whole input here and no input_json_delta after it.
      if (const nlohmann::json* input = find_member(block, "input");
          input && !(input->is_object() && input->empty()))
        tool.start_input = input->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      tool_blocks_[*index] = std::move(tool);
    }
    return LineResult::Continue;
  }
  if (*type == "content_block_stop") {
    // A tool call whose fragments said nothing: its input from the block start, else no
    // parameters at all, which is the object {} (an empty text is no JSON).
    const auto index = index_of(event);
    if (!index) return LineResult::Continue;
    const auto block = tool_blocks_.find(*index);
    if (block == tool_blocks_.end() || block->second.has_arguments) return LineResult::Continue;
    block->second.has_arguments = true;
    std::string input = block->second.start_input.empty() ? "{}" : block->second.start_input;
    return deliver(tool_fragment(block->second, std::move(input)));
  }
  if (*type == "content_block_delta") {
    const nlohmann::json* delta = find_member(&event, "delta");
    const std::string* delta_type = string_member(delta, "type");
    if (delta_type == nullptr) return LineResult::Continue;
    if (*delta_type == "text_delta") {
      if (const std::string* text = string_member(delta, "text"))
        return deliver(StreamEvent{StreamEvent::TextDelta{*text}});
    } else if (*delta_type == "thinking_delta") {
      if (const std::string* thinking = string_member(delta, "thinking"))
        return deliver(StreamEvent{StreamEvent::ReasoningDelta{*thinking}});
    } else if (*delta_type == "signature_delta") {
      if (const std::string* signature = string_member(delta, "signature"); signature && signature_.empty())
        signature_ = *signature;
    } else if (*delta_type == "input_json_delta") {
      const std::string* fragment = string_member(delta, "partial_json");
      const auto index = index_of(event);
      if (fragment == nullptr || !index) return LineResult::Continue;
      const auto block = tool_blocks_.find(*index);
      if (block == tool_blocks_.end()) return LineResult::Continue;
      if (!fragment->empty()) block->second.has_arguments = true;
      return deliver(tool_fragment(block->second, *fragment));
    }
  }
  return LineResult::Continue;
}

}  // namespace zelt::provider
