#include "ai/provider/gemini/gemini_request.hpp"

#include "ai/provider/content_parts.hpp"
#include "ai/provider/gemini/thought_signature.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/provider/text_case.hpp"

namespace zelt::provider {

namespace {

bool has(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

nlohmann::json empty_text_part() { return nlohmann::json{{"text", ""}}; }

nlohmann::json member_or_null(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nlohmann::json(nullptr) : *it;
}

}  // namespace

GeminiEndpoints gemini_endpoint_urls(const ApiProfile& profile) {
  std::string base = profile.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string prefix = has(base, "/v1beta") || has(base, "/v1") ? base : base + "/v1beta";
  const std::string model = prefix + "/models/" + profile.model;
  return GeminiEndpoints{model + ":streamGenerateContent?alt=sse&key=" + profile.api_key,
                         model + ":generateContent?key=" + profile.api_key};
}

std::string_view url_without_query(std::string_view url) { return url.substr(0, url.find('?')); }

nlohmann::json content_to_gemini_parts(const std::optional<nlohmann::json>& content) {
  if (content && content->is_string()) return nlohmann::json::array({{{"text", *content}}});
  if (content && content->is_array()) return content_parts_to_gemini(*content);
  return nlohmann::json::array({empty_text_part()});
}

void append_function_call_parts(nlohmann::json& parts, const std::vector<ToolCall>& tool_calls) {
  bool first = true;
  for (const ToolCall& call : tool_calls) {
    nlohmann::json args = nlohmann::json::parse(call.function.arguments, nullptr, false);
    if (args.is_discarded()) args = nlohmann::json::object();
    nlohmann::json part{{"functionCall", {{"name", call.function.name}, {"args", std::move(args)}}}};
    if (first) part["thoughtSignature"] = outgoing_thought_signature(call.function.thought_signature);
    first = false;
    parts.push_back(std::move(part));
  }
}

nlohmann::json gemini_contents(std::span<const ChatMessage> messages) {
  nlohmann::json contents = nlohmann::json::array();
  for (const ChatMessage& m : messages) {
    nlohmann::json content = nlohmann::json::object();
    if (m.role == "assistant") {
      content["role"] = "model";
      content["parts"] = content_to_gemini_parts(m.content);
      if (m.tool_calls) append_function_call_parts(content["parts"], *m.tool_calls);
    } else if (m.role == "tool") {
      const std::string* text = m.content_text();
      content["role"] = "user";
      content["parts"] = nlohmann::json::array(
          {{{"functionResponse",
             {{"name", m.name ? *m.name : std::string("unknown")},
              {"response", {{"content", text ? *text : std::string()}}}}}}});
    } else {
      content["role"] = "user";
      content["parts"] = content_to_gemini_parts(m.content);
    }
    if (content["parts"].empty()) content["parts"].push_back(empty_text_part());
    contents.push_back(std::move(content));
  }
  return contents;
}

nlohmann::json gemini_function_declarations(const nlohmann::json& tool_definitions) {
  nlohmann::json out = nlohmann::json::array();
  if (!tool_definitions.is_array()) return out;
  for (const nlohmann::json& definition : tool_definitions) {
    const nlohmann::json function = member_or_null(definition, "function");
    nlohmann::json parameters = member_or_null(function, "parameters");
    normalize_schema_types(parameters);
    out.push_back({{"name", member_or_null(function, "name")},
                   {"description", member_or_null(function, "description")},
                   {"parameters", std::move(parameters)}});
  }
  return out;
}

void normalize_schema_types(nlohmann::json& value) {
  if (value.is_array()) {
    for (nlohmann::json& element : value) normalize_schema_types(element);
    return;
  }
  if (!value.is_object()) return;
  if (const auto type = value.find("type"); type != value.end() && type->is_array()) {
    std::string chosen = "string";
    for (const nlohmann::json& element : *type) {
      if (element.is_string() && element.get_ref<const std::string&>() != "null") {
        chosen = element.get<std::string>();
        break;
      }
    }
    *type = std::move(chosen);
  }
  for (auto& [key, member] : value.items()) normalize_schema_types(member);
}

bool is_gemini_thinking_model(std::string_view model) {
  const std::string m = ascii_lower(model);
  if (has(m, "thinking") || has(m, "gemini-2.5") || has(m, "gemini-2.0-flash-thinking") ||
      has(m, "gemini-3"))
    return true;
  return m.starts_with("gemini-") && (has(m, "flash") || has(m, "pro"));
}

void apply_gemini_thinking_config(nlohmann::json& generation_config, const ApiProfile& profile,
                                  const ProviderSettings& settings) {
  if (!is_gemini_thinking_model(profile.model)) return;
  const std::string m = ascii_lower(profile.model);
  // Only the gemini-3 family takes a thinking level; the 2.5 models refuse it and take a budget.
  const bool level_form = has(m, "gemini-3");
  const char* level = "low";
  std::uint32_t budget = 0;
  switch (settings.reasoning_effort) {
    case ReasoningEffort::None:
      generation_config["thinkingConfig"] = {{"thinkingBudget", 0}};
      return;
    case ReasoningEffort::Low: level = "low"; budget = 1024; break;
    case ReasoningEffort::Medium: level = "medium"; budget = 8192; break;
    case ReasoningEffort::High: level = "high"; budget = 24576; break;
  }
  if (level_form)
    generation_config["thinkingConfig"] = {{"includeThoughts", true}, {"thinkingLevel", level}};
  else
    generation_config["thinkingConfig"] = {{"includeThoughts", true}, {"thinkingBudget", budget}};
}

void remove_thinking_config(nlohmann::json& generation_config) {
  if (generation_config.is_object()) generation_config.erase("thinkingConfig");
}

void add_gemini_tools(nlohmann::json& body, ToolUse tools, const ProviderSettings& settings) {
  if (tools != ToolUse::On) return;
  nlohmann::json definitions;
  if (const auto services = provider_services(); services->catalogue_tool_definitions)
    definitions = services->catalogue_tool_definitions(settings);
  body["tools"] = nlohmann::json::array(
      {{{"functionDeclarations", definitions.is_array() ? gemini_function_declarations(definitions)
                                                         : nlohmann::json::array()}}});
  body["toolConfig"] = {{"functionCallingConfig", {{"mode", "AUTO"}}}};
}

nlohmann::json gemini_request_body(const ApiProfile& profile, const ProviderSettings& settings,
                                   std::string_view system_prompt,
                                   std::span<const ChatMessage> messages, ToolUse tools) {
  nlohmann::json generation{{"maxOutputTokens", effective_max_tokens(profile, settings)}};
  if (tools != ToolUse::On) generation["temperature"] = static_cast<double>(settings.temperature);
  apply_gemini_thinking_config(generation, profile, settings);

  nlohmann::json body{{"contents", gemini_contents(messages)}, {"generationConfig", std::move(generation)}};
  add_gemini_tools(body, tools, settings);

  if (!system_prompt.empty()) {
    if (tools != ToolUse::On) {
      body["systemInstruction"] = {{"parts", nlohmann::json::array({{{"text", system_prompt}}})}};
    } else if (nlohmann::json& contents = body["contents"];
               !contents.empty() && contents[0].value("role", "") == "user") {
      nlohmann::json folded{{"text", "[系统指令]\n" + std::string(system_prompt)}};
      nlohmann::json& parts = contents[0]["parts"];
      if (parts.is_array())
        parts.insert(parts.begin(), std::move(folded));
      else
        parts = nlohmann::json::array({std::move(folded)});
    }
  }
  return body;
}

}  // namespace zelt::provider
