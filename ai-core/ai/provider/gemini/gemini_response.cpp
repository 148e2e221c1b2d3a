#include "ai/provider/gemini/gemini_response.hpp"

#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/gemini/gemini_request.hpp"
#include "ai/provider/gemini/thought_signature.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/text_case.hpp"

namespace zelt::provider {

namespace {

std::uint32_t usage_count(const nlohmann::json& usage, const char* key) {
  const auto it = usage.find(key);
  if (it == usage.end()) return 0;
  if (it->is_number_unsigned()) return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    return v < 0 ? 0 : static_cast<std::uint32_t>(v);
  }
  return 0;
}

const nlohmann::json* find_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string empty_candidate_text(const std::string& finish, const nlohmann::json& reply) {
  if (finish == "MAX_TOKENS")
    return "Gemini 输出被 maxOutputTokens 截断，未产生有效内容。请增加 max_tokens 或缩短系统指令后重试。";
  std::uint64_t prompt = 0;
  if (const nlohmann::json* usage = find_member(reply, "usageMetadata"))
    if (const nlohmann::json* p = find_member(*usage, "promptTokenCount"); p && p->is_number_unsigned())
      prompt = p->get<std::uint64_t>();
  const char* hint = prompt <= 20000    ? "可能是上下文过长或请求格式问题，请缩短输入后重试。"
                     : prompt <= 100000 ? "上下文较长，系统已尝试裁剪；若仍失败请发送 /compact 或新建话题。"
                                        : "输入上下文过长（promptTokenCount 偏高），建议减少工具结果或缩短对话历史。";
  return fmt::format("Gemini 返回空候选 (finishReason={}, promptTokens={})。{}", finish, prompt, hint);
}

constexpr std::uint32_t kMaxCount = 0xFFFFFFFFu;

}  // namespace

TokenUsage gemini_parse_usage(const nlohmann::json& usage) {
  TokenUsage out;
  if (!usage.is_object()) return out;
  out.prompt_tokens = usage_count(usage, "promptTokenCount");
  // The thinking is output the service bills, reported apart from the candidates.
  const std::uint32_t candidates = usage_count(usage, "candidatesTokenCount");
  const std::uint32_t thoughts = usage_count(usage, "thoughtsTokenCount");
  out.completion_tokens = candidates > kMaxCount - thoughts ? kMaxCount : candidates + thoughts;
  out.total_tokens = usage_count(usage, "totalTokenCount");
  const std::uint32_t cached = usage_count(usage, "cachedContentTokenCount");
  out.prompt_cache_hit_tokens = std::min(cached, out.prompt_tokens);
  out.prompt_cache_miss_tokens = cached > out.prompt_tokens ? 0 : out.prompt_tokens - cached;
  return out;
}

std::expected<CompletionResult, ApiError> gemini_parse_response(std::string_view body) {
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(ApiError::parse(e.what()));
  }

  const nlohmann::json::json_pointer block_reason("/promptFeedback/blockReason");
  if (reply.contains(block_reason) && reply.at(block_reason).is_string())
    return std::unexpected(ApiError::other(fmt::format(
        "Gemini 提示被安全策略拦截: {}。请修改输入后重试。", reply.at(block_reason).get<std::string>())));

  const nlohmann::json* candidates = find_member(reply, "candidates");
  if (candidates == nullptr || !candidates->is_array() || candidates->empty()) {
    provider_warn(kLogGemini, fmt::format("空回复诊断(原始响应): {}", first_chars(body, 400)));
    return std::unexpected(ApiError::other("API 返回空回复"));
  }

  const nlohmann::json& candidate = (*candidates)[0];
  const nlohmann::json* finish_value = find_member(candidate, "finishReason");
  const std::string finish =
      finish_value && finish_value->is_string() ? finish_value->get<std::string>() : "STOP";
  if (finish == "RECITATION")
    return std::unexpected(ApiError::other(
        "Gemini 回复因版权内容引用被拦截（RECITATION）。请避免直接复制受版权保护的内容。"));
  if (finish == "SAFETY")
    return std::unexpected(ApiError::other(
        "Gemini 回复被安全过滤器拦截（SAFETY）。请修改对话内容或降低系统指令的严格程度后重试。"));

  CompletionResult result;
  std::string text;
  std::string reasoning;
  const nlohmann::json* content = find_member(candidate, "content");
  const nlohmann::json* parts = content ? find_member(*content, "parts") : nullptr;
  if (parts != nullptr && parts->is_array()) {
    for (const nlohmann::json& part : *parts) {
      if (!part.is_object()) continue;
      if (const nlohmann::json* call = find_member(part, "functionCall")) {
        const nlohmann::json* name = find_member(*call, "name");
        if (name == nullptr || !name->is_string() || name->get_ref<const std::string&>().empty())
          continue;
        ToolCall tool_call;
        tool_call.id = fmt::format("call_{}", result.tool_calls.size());
        tool_call.function.name = name->get<std::string>();
        const nlohmann::json* args = find_member(*call, "args");
        tool_call.function.arguments = args == nullptr   ? "{}"
                                       : args->is_string() ? args->get<std::string>()
                                                           : args->dump(-1, ' ', false,
                                                                        nlohmann::json::error_handler_t::replace);
        tool_call.function.thought_signature = part_thought_signature(part, *call);
        result.tool_calls.push_back(std::move(tool_call));
      }
      const nlohmann::json* piece = find_member(part, "text");
      if (piece == nullptr || !piece->is_string() || piece->get_ref<const std::string&>().empty()) continue;
      const nlohmann::json* thought = find_member(part, "thought");
      (thought && thought->is_boolean() && thought->get<bool>() ? reasoning : text) +=
          piece->get_ref<const std::string&>();
    }
  }

  if (text.empty() && result.tool_calls.empty()) {
    if (reasoning.empty()) return std::unexpected(ApiError::other(empty_candidate_text(finish, reply)));
    text = std::move(reasoning);
    reasoning.clear();
  }

  if (const nlohmann::json* usage = find_member(reply, "usageMetadata"))
    result.usage = gemini_parse_usage(*usage);
  result.finish_reason = finish;
  if (!text.empty()) result.content = std::move(text);
  if (!reasoning.empty()) result.reasoning_content = std::move(reasoning);
  return result;
}

}  // namespace zelt::provider
