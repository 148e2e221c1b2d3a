#include "ai/provider/gemini/gemini_request.hpp"

#include <gtest/gtest.h>

#include "ai/provider/provider_services.hpp"

namespace zelt::provider {
namespace {

using nlohmann::json;

ApiProfile gemini_profile(std::string base_url, std::string model = "gemini-2.5-pro") {
  ApiProfile p;
  p.id = "g";
  p.base_url = std::move(base_url);
  p.model = std::move(model);
  p.api_key = "AIza-test-key";
  return p;
}

ChatMessage assistant_with_calls(std::optional<json> content, std::vector<ToolCall> calls) {
  ChatMessage m;
  m.role = "assistant";
  m.content = std::move(content);
  m.tool_calls = std::move(calls);
  return m;
}

ChatMessage tool_result(std::optional<std::string> name, std::optional<json> content) {
  ChatMessage m;
  m.role = "tool";
  m.name = std::move(name);
  m.content = std::move(content);
  m.tool_call_id = "call_0";
  return m;
}

TEST(GeminiRequestTest, EndpointsAddOneVersionSegmentAndTheKeyQuery) {
  const struct {
    const char* base;
    const char* prefix;
  } cases[] = {
      {"https://generativelanguage.googleapis.com", "https://generativelanguage.googleapis.com/v1beta"},
      {"https://generativelanguage.googleapis.com//", "https://generativelanguage.googleapis.com/v1beta"},
      {"https://generativelanguage.googleapis.com/v1beta/", "https://generativelanguage.googleapis.com/v1beta"},
      {"https://proxy.test/gemini/v1", "https://proxy.test/gemini/v1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const auto urls = gemini_endpoint_urls(gemini_profile(c.base));
    EXPECT_EQ(urls.streaming, std::string(c.prefix) +
                                  "/models/gemini-2.5-pro:streamGenerateContent?alt=sse&key=AIza-test-key");
    EXPECT_EQ(urls.blocking, std::string(c.prefix) + "/models/gemini-2.5-pro:generateContent?key=AIza-test-key");
    EXPECT_EQ(url_without_query(urls.blocking), std::string(c.prefix) + "/models/gemini-2.5-pro:generateContent");
  }
}

TEST(GeminiRequestTest, HistoryBecomesOneContentPerMessage) {
  const std::vector<ChatMessage> history = {
      text_message("system", "inline rule"),
      assistant_with_calls(std::nullopt, {{"call_0", "function", {"read", R"({"path":"a"})", " sig-1 "}},
                                          {"call_1", "function", {"list", "not json", "sig-2"}}}),
      tool_result("read", json("file a")),
      tool_result(std::nullopt, json::array({{{"type", "text"}, {"text", "x"}}})),
      ChatMessage{"user", json::array({{{"type", "input_audio"}}}), {}, {}, {}, {}},
      text_message("user", ""),
  };
  EXPECT_EQ(gemini_contents(history), json::parse(R"([
    {"role":"user","parts":[{"text":"inline rule"}]},
    {"role":"model","parts":[{"text":""},
      {"functionCall":{"name":"read","args":{"path":"a"}},"thoughtSignature":" sig-1 "},
      {"functionCall":{"name":"list","args":{}}}]},
    {"role":"user","parts":[{"functionResponse":{"name":"read","response":{"content":"file a"}}}]},
    {"role":"user","parts":[{"functionResponse":{"name":"unknown","response":{"content":""}}}]},
    {"role":"user","parts":[{"text":""}]},
    {"role":"user","parts":[{"text":""}]}])"));

  // A first call without a usable signature carries the placeholder.
  const std::vector<ChatMessage> unsigned_calls = {
      assistant_with_calls(json("checking"), {{"c", "function", {"f", "{}", std::string("  ")}}})};
  EXPECT_EQ(gemini_contents(unsigned_calls)[0]["parts"], json::parse(R"([{"text":"checking"},
    {"functionCall":{"name":"f","args":{}},"thoughtSignature":"skip_thought_signature_validator"}])"));
}

TEST(GeminiRequestTest, SystemPromptAndTemperatureDependOnTools) {
  ProviderSettings settings;
  settings.temperature = 0.5f;
  settings.max_tokens = 1000;
  const ApiProfile profile = gemini_profile("https://g.test", "gemini-1.0");
  const std::vector<ChatMessage> history = {text_message("user", "hi")};

  const json off = gemini_request_body(profile, settings, "be brief", history, ToolUse::Off);
  EXPECT_EQ(off, json::parse(R"({
    "contents":[{"role":"user","parts":[{"text":"hi"}]}],
    "generationConfig":{"maxOutputTokens":1000,"temperature":0.5},
    "systemInstruction":{"parts":[{"text":"be brief"}]}})"));

  const json on = gemini_request_body(profile, settings, "be brief", history, ToolUse::On);
  EXPECT_EQ(on, json::parse(R"({
    "contents":[{"role":"user","parts":[{"text":"[系统指令]\nbe brief"},{"text":"hi"}]}],
    "generationConfig":{"maxOutputTokens":1000},
    "tools":[{"functionDeclarations":[]}],
    "toolConfig":{"functionCallingConfig":{"mode":"AUTO"}}})"));

  const std::vector<ChatMessage> starts_with_reply = {text_message("assistant", "earlier"),
                                                      text_message("user", "hi")};
  const json dropped = gemini_request_body(profile, settings, "be brief", starts_with_reply, ToolUse::On);
  EXPECT_EQ(dropped["contents"][0]["parts"], json::parse(R"([{"text":"earlier"}])"));
  EXPECT_EQ(dropped["contents"][1]["parts"], json::parse(R"([{"text":"hi"}])"));

  const json no_prompt = gemini_request_body(profile, settings, "", history, ToolUse::Off);
  EXPECT_FALSE(no_prompt.contains("systemInstruction"));
  EXPECT_EQ(no_prompt["contents"][0]["parts"].size(), 1u);
}

TEST(GeminiRequestTest, ToolCatalogueBecomesDeclarationsWithSingleSchemaTypes) {
  ProviderServices services;
  services.catalogue_tool_definitions = [](const ProviderSettings&) {
    return json::parse(R"([
      {"type":"function","function":{"name":"read","description":"Read a file","parameters":{
        "type":"object","properties":{
          "path":{"type":["string","null"]},
          "limit":{"type":["null","integer"]},
          "tags":{"type":"array","items":{"type":["null"]}},
          "mode":{"type":[]},
          "odd":{"type":[3,"boolean"]}}}}},
      {"type":"function","function":{"name":"bare"}}])");
  };
  install_provider_services(services);
  json body = json::object();
  add_gemini_tools(body, ToolUse::On, ProviderSettings{});
  install_provider_services({});
  EXPECT_EQ(body, json::parse(R"({
    "tools":[{"functionDeclarations":[
      {"name":"read","description":"Read a file","parameters":{
        "type":"object","properties":{
          "path":{"type":"string"},
          "limit":{"type":"integer"},
          "tags":{"type":"array","items":{"type":"string"}},
          "mode":{"type":"string"},
          "odd":{"type":"boolean"}}}},
      {"name":"bare","description":null,"parameters":null}]}],
    "toolConfig":{"functionCallingConfig":{"mode":"AUTO"}}})"));

  json untouched = json::object();
  add_gemini_tools(untouched, ToolUse::Off, ProviderSettings{});
  EXPECT_EQ(untouched, json::object());
}

TEST(GeminiRequestTest, ThinkingConfigByEffortAndModel) {
  const struct {
    const char* model;
    ReasoningEffort effort;
    const char* expected;  // nullptr: no thinkingConfig
  } cases[] = {
      {"gemini-2.5-pro", ReasoningEffort::None, R"({"thinkingBudget":0})"},
      {"gemini-2.5-pro", ReasoningEffort::Low, R"({"includeThoughts":true,"thinkingBudget":1024})"},
      {"gemini-2.5-pro", ReasoningEffort::Medium, R"({"includeThoughts":true,"thinkingBudget":8192})"},
      {"gemini-2.5-pro", ReasoningEffort::High, R"({"includeThoughts":true,"thinkingBudget":24576})"},
      // The 2.5 models refuse a thinking level; they take the budget form, flash ones too.
      {"gemini-2.5-flash-lite", ReasoningEffort::Low, R"({"includeThoughts":true,"thinkingBudget":1024})"},
      {"gemini-2.5-flash", ReasoningEffort::High, R"({"includeThoughts":true,"thinkingBudget":24576})"},
      {"Gemini-3-Pro-Preview", ReasoningEffort::High, R"({"includeThoughts":true,"thinkingLevel":"high"})"},
      {"gemini-3-flash", ReasoningEffort::None, R"({"thinkingBudget":0})"},
      {"gemini-2.0-flash", ReasoningEffort::Medium, R"({"includeThoughts":true,"thinkingBudget":8192})"},
      {"gemini-1.5-pro", ReasoningEffort::Medium, R"({"includeThoughts":true,"thinkingBudget":8192})"},
      {"my-thinking-model", ReasoningEffort::Low, R"({"includeThoughts":true,"thinkingBudget":1024})"},
      {"gemini-1.0", ReasoningEffort::High, nullptr},
      {"learnlm-1.5", ReasoningEffort::High, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    ProviderSettings settings;
    settings.reasoning_effort = c.effort;
    json generation = json::object();
    apply_gemini_thinking_config(generation, gemini_profile("https://g.test", c.model), settings);
    if (c.expected)
      EXPECT_EQ(generation, json({{"thinkingConfig", json::parse(c.expected)}}));
    else
      EXPECT_EQ(generation, json::object());
    remove_thinking_config(generation);
    EXPECT_FALSE(generation.contains("thinkingConfig"));
  }
}

}  // namespace
}  // namespace zelt::provider
