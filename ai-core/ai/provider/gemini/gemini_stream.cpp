#include "ai/provider/gemini/gemini_stream.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/gemini/gemini_request.hpp"
#include "ai/provider/gemini/gemini_response.hpp"
#include "ai/provider/gemini/thought_signature.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/stream_attempt.hpp"
#include "ai/provider/text_case.hpp"

namespace zelt::provider {

namespace {

const nlohmann::json* find_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* non_empty_text(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return nullptr;
  const std::string& text = value->get_ref<const std::string&>();
  return text.empty() ? nullptr : &text;
}

}  // namespace

GeminiStreamFinish gemini_stream_finish(std::string_view reason) {
  if (reason.empty() || reason == "STOP" || reason == "FINISH_REASON_UNSPECIFIED") return {};
  if (reason == "SAFETY") return {"content_filter", "⚠ Gemini 因安全策略中止（SAFETY）"};
  if (reason == "RECITATION") return {"content_filter", "⚠ Gemini 因复述策略中止（RECITATION）"};
  if (reason == "MAX_TOKENS")
    return {"length", "⚠ Gemini 输出达到上限被截断（maxOutputTokens）—— 本轮并非正常结束"};
  return {std::string(reason), "⚠ Gemini 流式结束原因异常（非正常结束），详见日志"};
}

bool GeminiStreamDecoder::take_line(std::string_view raw, const Emit& emit) {
  const auto data = event_stream_data(trim_event_stream_line(raw));
  if (!data) return true;
  const std::string_view rest = *data;
  const auto chunk = nlohmann::json::parse(rest, nullptr, false);
  if (chunk.is_discarded()) {
    provider_warn(kLogGemini, fmt::format("流式 SSE 解析失败: {}", first_chars(rest, 100)));
    return true;
  }
  if (const nlohmann::json* usage = find_member(chunk, "usageMetadata")) usage_ = gemini_parse_usage(*usage);

  const nlohmann::json* candidates = find_member(chunk, "candidates");
  if (candidates == nullptr || !candidates->is_array()) return true;
  for (const nlohmann::json& candidate : *candidates) {
    if (const nlohmann::json* reason = find_member(candidate, "finishReason"); reason && reason->is_string()) {
      const std::string& r = reason->get_ref<const std::string&>();
      const GeminiStreamFinish finish = gemini_stream_finish(r);
      if (finish.finish_reason && !emit(StreamEvent{StreamEvent::FinishReason{*finish.finish_reason}}))
        return false;
      if (finish.notice) {
        provider_warn(kLogGemini, fmt::format("流式结束原因：{}", r));
        if (!emit(StreamEvent{StreamEvent::Notice{*finish.notice}})) return false;
      }
    }
    const nlohmann::json* content = find_member(candidate, "content");
    const nlohmann::json* parts = content ? find_member(*content, "parts") : nullptr;
    if (parts == nullptr || !parts->is_array()) continue;
    for (const nlohmann::json& part : *parts) {
      if (const std::string* text = non_empty_text(find_member(part, "text"))) {
        const nlohmann::json* thought = find_member(part, "thought");
        const bool is_thought = thought && thought->is_boolean() && thought->get<bool>();
        StreamEvent event = is_thought ? StreamEvent{StreamEvent::ReasoningDelta{*text}}
                                       : StreamEvent{StreamEvent::TextDelta{*text}};
        if (!emit(std::move(event))) return false;
      }
      const nlohmann::json* call = find_member(part, "functionCall");
      if (call == nullptr) continue;
      const std::string* name = non_empty_text(find_member(*call, "name"));
      if (name == nullptr) continue;
      const nlohmann::json* args = find_member(*call, "args");
      std::string arguments = args == nullptr     ? "{}"
                              : args->is_string() ? args->get<std::string>()
                                                  : args->dump(-1, ' ', false,
                                                               nlohmann::json::error_handler_t::replace);
      if (!emit(StreamEvent{StreamEvent::ToolCallDelta{fmt::format("call_{}", next_call_++), *name,
                                                       std::move(arguments),
                                                       part_thought_signature(part, *call)}}))
        return false;
    }
  }
  return true;
}

}  // namespace zelt::provider
