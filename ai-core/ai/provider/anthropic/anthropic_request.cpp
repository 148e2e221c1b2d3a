#include "ai/provider/anthropic/anthropic_request.hpp"

#include <algorithm>

#include "ai/provider/content_parts.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/provider/text_case.hpp"

namespace zelt::provider {

namespace {

nlohmann::json member_or_null(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nlohmann::json(nullptr) : *it;
}

nlohmann::json cache_control() { return {{"type", "ephemeral"}}; }

nlohmann::json compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json tool_use_block(const ToolCall& call) {
  nlohmann::json input = nlohmann::json::parse(call.function.arguments, nullptr, false);
  if (input.is_discarded()) input = nlohmann::json::object();
  return {{"type", "tool_use"}, {"id", call.id}, {"name", call.function.name}, {"input", std::move(input)}};
}

// The thinking that came with a tool-call reply, as the service wants it back first in that
// message: the reasoning text and its signature, kept on the first tool call where the thought
// signatures of other services are kept too. Nothing without both.
std::optional<nlohmann::json> stored_thinking_block(const ChatMessage& m) {
  if (!m.has_tool_calls() || !m.reasoning_content || m.reasoning_content->empty()) return std::nullopt;
  const std::optional<std::string>& signature = m.tool_calls->front().function.thought_signature;
  if (!signature || signature->empty()) return std::nullopt;
  return nlohmann::json{{"type", "thinking"}, {"thinking", *m.reasoning_content}, {"signature", *signature}};
}

bool is_thinking_block(const nlohmann::json& block) {
  return block.is_object() && block.value("type", "") == "thinking";
}

// Whether the last assistant message is a tool round that does not begin with its thinking,
// which the service refuses while thinking is on.
bool last_tool_round_lacks_thinking(const nlohmann::json& messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->value("role", "") != "assistant") continue;
    const auto content = it->find("content");
    if (content == it->end() || !content->is_array()) return false;
    const bool tool_round = std::ranges::any_of(*content, [](const nlohmann::json& b) {
      return b.is_object() && b.value("type", "") == "tool_use";
    });
    return tool_round && (content->empty() || !is_thinking_block(content->front()));
  }
  return false;
}

// The assistant message, or nothing when it carries neither content nor tool calls.
std::optional<nlohmann::json> assistant_message(const ChatMessage& m, const nlohmann::json& content) {
  const bool calls_present = m.tool_calls.has_value();
  const bool calls_non_empty = m.has_tool_calls();
  const auto with_calls = [&](nlohmann::json blocks) {
    if (m.tool_calls)
      for (const ToolCall& call : *m.tool_calls) blocks.push_back(tool_use_block(call));
    if (auto thinking = stored_thinking_block(m)) blocks.insert(blocks.begin(), std::move(*thinking));
    return nlohmann::json{{"role", "assistant"}, {"content", std::move(blocks)}};
  };
  const bool text = content.is_string() && !content.get_ref<const std::string&>().empty();
  if (text && !calls_present) return nlohmann::json{{"role", "assistant"}, {"content", content}};
  if (text) return with_calls(nlohmann::json::array({{{"type", "text"}, {"text", content}}}));
  if (content.is_array() && !content.empty() && !calls_present)
    return nlohmann::json{{"role", "assistant"}, {"content", content}};
  if (content.is_array() && calls_present && (!content.empty() || calls_non_empty))
    return with_calls(content_parts_to_anthropic(content));
  if (calls_non_empty) return with_calls(nlohmann::json::array());
  return std::nullopt;
}

}  // namespace

std::string anthropic_endpoint_url(std::string_view base_url) {
  std::string b(base_url);
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b + "/messages";
}

nlohmann::json anthropic_build_messages(std::span<const ChatMessage> messages) {
  nlohmann::json out = nlohmann::json::array();
  nlohmann::json pending = nlohmann::json::array();
  const auto flush = [&] {
    if (pending.empty()) return;
    out.push_back({{"role", "user"}, {"content", std::move(pending)}});
    pending = nlohmann::json::array();
  };
  for (const ChatMessage& m : messages) {
    const nlohmann::json content = m.content ? *m.content : nlohmann::json("");
    if (m.role == "tool") {
      nlohmann::json result = content.is_string()  ? content
                              : content.is_array() ? content_parts_to_anthropic(content)
                                                   : compact(content);
      pending.push_back({{"type", "tool_result"},
                         {"tool_use_id", m.tool_call_id ? *m.tool_call_id : std::string()},
                         {"content", std::move(result)}});
    } else if (m.role == "user") {
      flush();
      out.push_back({{"role", "user"},
                     {"content", content.is_array() ? content_parts_to_anthropic(content) : content}});
    } else if (m.role == "assistant") {
      flush();
      if (auto message = assistant_message(m, content))
        out.push_back(std::move(*message));
      else
        provider_warn(kLogProvider, "跳过无效 Anthropic assistant 消息（无 content 且无 tool_calls）");
    }
  }
  flush();
  return out;
}

nlohmann::json anthropic_tools(const ProviderSettings& settings) {
  nlohmann::json out = nlohmann::json::array();
  nlohmann::json definitions;
  if (const auto services = provider_services(); services->request_tool_definitions)
    definitions = services->request_tool_definitions(settings);
  if (!definitions.is_array()) return out;
  for (const nlohmann::json& definition : definitions) {
    const nlohmann::json function = member_or_null(definition, "function");
    out.push_back({{"name", member_or_null(function, "name")},
                   {"description", member_or_null(function, "description")},
                   {"input_schema", member_or_null(function, "parameters")}});
  }
  return out;
}

bool is_claude_thinking_model(std::string_view model) {
  const std::string m = ascii_lower(model);
  if (m.find("claude") == std::string::npos) return false;
  for (std::string_view mark : {"sonnet-4", "opus-4", "3-7", "3.7", "haiku-4"})
    if (m.find(mark) != std::string::npos) return true;
  return false;
}

void apply_anthropic_thinking(nlohmann::json& body, const ApiProfile& profile,
                              const ProviderSettings& settings) {
  if (settings.reasoning_effort == ReasoningEffort::None || !is_claude_thinking_model(profile.model))
    return;
  std::uint32_t budget = 0;
  switch (settings.reasoning_effort) {
    case ReasoningEffort::None: return;
    case ReasoningEffort::Low: budget = 4096; break;
    case ReasoningEffort::Medium: budget = 10000; break;
    case ReasoningEffort::High: budget = 32000; break;
  }
  std::uint32_t max_tokens = 8192;
  if (const auto it = body.find("max_tokens"); it != body.end()) {
    if (it->is_number_unsigned())
      max_tokens = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
      max_tokens = static_cast<std::uint32_t>(it->get<std::int64_t>());
  }
  std::uint32_t cap = max_tokens > 1024 ? max_tokens - 1024 : 0;
  if (cap <= 1024) cap = 1024;
  budget = std::min(budget, cap);
  if (budget >= max_tokens) return;
  body["thinking"] = {{"type", "enabled"}, {"budget_tokens", budget}};
}

AnthropicRequest build_anthropic_request(const ApiProfile& profile, const ProviderSettings& settings,
                                         std::string_view system_prompt,
                                         std::span<const ChatMessage> messages, ToolUse tools,
                                         RequestMode mode) {
  AnthropicRequest request;
  request.url = anthropic_endpoint_url(profile.base_url);
  request.headers = {{"x-api-key", profile.api_key},
                     {"anthropic-version", std::string(kAnthropicVersion)},
                     {"Content-Type", "application/json"}};

  nlohmann::json& body = request.body;
  body = {{"model", profile.model},
          {"messages", anthropic_build_messages(messages)},
          {"max_tokens", effective_max_tokens(profile, settings)}};
  if (mode == RequestMode::Streaming) body["stream"] = true;
  if (tools == ToolUse::On) {
    body["tools"] = anthropic_tools(settings);
    for (nlohmann::json& tool : body["tools"]) tool["cache_control"] = cache_control();
  }
  apply_anthropic_thinking(body, profile, settings);
  // A tool round replayed without its thinking (older history, another service's reply) would be
  // refused with thinking on; that request goes without.
  if (body.contains("thinking") && last_tool_round_lacks_thinking(body["messages"])) {
    body.erase("thinking");
    provider_info(kLogAnthropic, "历史工具轮缺少 thinking 块，本次请求不开启 thinking");
  }
  if (!body.contains("thinking")) remove_thinking_blocks(body);
  // The service refuses an empty text block, and a cache mark on nothing saves nothing.
  if (!system_prompt.empty())
    body["system"] = nlohmann::json::array(
        {{{"type", "text"}, {"text", system_prompt}, {"cache_control", cache_control()}}});
  return request;
}

void remove_thinking_blocks(nlohmann::json& body) {
  const auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array()) return;
  for (nlohmann::json& message : *messages) {
    const auto content = message.find("content");
    if (content == message.end() || !content->is_array()) continue;
    std::erase_if(content->get_ref<nlohmann::json::array_t&>(), is_thinking_block);
  }
}

void drop_thinking(nlohmann::json& body) {
  body.erase("thinking");
  remove_thinking_blocks(body);
}

}  // namespace zelt::provider
