#include "ai/provider/openai/openai_request.hpp"

#include <fmt/format.h>

#include "ai/provider/provider_log.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/provider/reasoning_params.hpp"
#include "ai/provider/text_case.hpp"
#include "base/record/json_writer.hpp"

namespace zelt::provider {

namespace {

constexpr std::string_view kAzureApiVersion = "?api-version=2024-02-01";

bool names_deepseek(std::string_view base_url, std::string_view model) {
  const std::string address = unicode_lower(base_url);
  const std::string m = unicode_lower(model);
  return address.find("deepseek") != std::string::npos || m.find("deepseek") != std::string::npos ||
         m.find("deep-seek") != std::string::npos;
}

// The temperature as the shortest decimal that reads back as the same 32-bit value, so 0.7 is
// sent as 0.7 and not as its 64-bit widening.
nlohmann::json temperature_value(float temperature) {
  const std::string text = fmt::format("{}", temperature);
  try {
    return nlohmann::json(std::stod(text));
  } catch (...) {
    return nlohmann::json(static_cast<double>(temperature));
  }
}

}  // namespace

std::string openai_endpoint_url(std::string_view base_url, EndpointClass endpoint,
                                std::string_view model) {
  std::string_view b = base_url;
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  if (b.ends_with("/chat/completions")) return std::string(b);
  switch (endpoint) {
    case EndpointClass::Azure:
      if (b.find("/openai/deployments/") != std::string_view::npos)
        return fmt::format("{}/chat/completions{}", b, kAzureApiVersion);
      if (b.ends_with("/openai"))
        return fmt::format("{}/deployments/{}/chat/completions{}", b, model, kAzureApiVersion);
      return fmt::format("{}/openai/deployments/{}/chat/completions{}", b, model, kAzureApiVersion);
    case EndpointClass::Volcengine:
      if (b.ends_with("/api/v3") || b.find("/api/v3/") != std::string_view::npos)
        return fmt::format("{}/chat/completions", b);
      return fmt::format("{}/api/v3/chat/completions", b);
    default:
      if (b.ends_with("/v1")) return fmt::format("{}/chat/completions", b);
      return fmt::format("{}/v1/chat/completions", b);
  }
}

void backfill_deepseek_reasoning(std::vector<ChatMessage>& messages, std::string_view base_url,
                                 std::string_view model) {
  if (!names_deepseek(base_url, model)) return;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    ChatMessage& m = messages[i];
    if (m.role != "assistant") continue;
    const bool absent = !m.reasoning_content.has_value();
    if (!absent && !m.reasoning_content->empty()) continue;
    m.reasoning_content = std::string();
    if (absent && m.has_tool_calls()) {
      std::string names;
      for (const ToolCall& call : *m.tool_calls) {
        if (!names.empty()) names += ",";
        names += call.function.name;
      }
      provider_warn(kLogProvider,
                    fmt::format("上线前兜底：第 {} 条 assistant 带 tool_calls({}) 却没有 "
                                "`reasoning_content` —— 已补空串（忠实重放）；**上游有路径漏了回传**，"
                                "请据此定位",
                                i, names));
    }
  }
}

std::vector<ChatMessage> prepare_openai_messages(std::string_view system_prompt,
                                                 std::span<const ChatMessage> messages,
                                                 const ApiProfile& profile,
                                                 EndpointClass endpoint) {
  std::vector<ChatMessage> out;
  out.reserve(messages.size() + 1);
  if (endpoint != EndpointClass::Local)
    out.push_back(text_message("system", std::string(system_prompt)));
  out.insert(out.end(), messages.begin(), messages.end());
  for (ChatMessage& m : out)
    if (m.tool_calls)
      for (ToolCall& call : *m.tool_calls) call.function.thought_signature.reset();
  backfill_deepseek_reasoning(out, profile.base_url, profile.model);
  if (endpoint == EndpointClass::Local && !system_prompt.empty()) {
    for (ChatMessage& m : out) {
      if (m.role != "user") continue;
      if (const std::string* text = m.content_text())
        m.content = nlohmann::json(fmt::format("[系统指令: {}]\n\n{}", system_prompt, *text));
      break;
    }
  }
  return out;
}

OpenAiRequest build_openai_request(const ApiProfile& profile, const ProviderSettings& settings,
                                   std::string_view system_prompt,
                                   std::span<const ChatMessage> messages, ToolUse tools,
                                   const nlohmann::json* tools_override, RequestMode mode) {
  OpenAiRequest request;
  request.endpoint = classify_provider_endpoint(profile);
  request.url = openai_endpoint_url(profile.base_url, request.endpoint, profile.model);

  nlohmann::json listed = nlohmann::json::array();
  for (const ChatMessage& m : prepare_openai_messages(system_prompt, messages, profile, request.endpoint))
    listed.push_back(record::to_json(m));

  nlohmann::json& body = request.body;
  body = nlohmann::json::object();
  body["model"] = profile.model;
  body["messages"] = std::move(listed);
  body["temperature"] = temperature_value(settings.temperature);
  body["max_tokens"] =
      mode == RequestMode::Blocking ? effective_max_tokens(profile, settings) : settings.max_tokens;
  if (mode == RequestMode::Streaming) {
    body["stream"] = true;
    // Without it the services send no usage at the end of a stream. The Azure API version these
    // requests name predates the member and refuses it.
    if (request.endpoint != EndpointClass::Azure) body["stream_options"] = {{"include_usage", true}};
  }
  if (tools == ToolUse::On) {
    if (tools_override != nullptr) {
      body["tools"] = *tools_override;
    } else if (const auto services = provider_services(); services->request_tool_definitions) {
      body["tools"] = services->request_tool_definitions(settings);
    }
  }
  apply_openai_reasoning_params(body, profile, settings);

  request.headers.push_back({"Content-Type", "application/json"});
  if (request.endpoint != EndpointClass::Local && !profile.api_key.empty()) {
    if (request.endpoint == EndpointClass::Azure)
      request.headers.push_back({"api-key", profile.api_key});
    else
      request.headers.push_back({"Authorization", "Bearer " + profile.api_key});
  }
  for (auto& [name, value] : extra_headers_for_endpoint(request.endpoint))
    request.headers.push_back({std::move(name), std::move(value)});
  return request;
}

std::string body_text(const nlohmann::json& body) {
  return record::compact_json_text(body);
}

}  // namespace zelt::provider
