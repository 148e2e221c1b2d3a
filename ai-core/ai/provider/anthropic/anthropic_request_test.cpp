#include "ai/provider/anthropic/anthropic_request.hpp"

#include <gtest/gtest.h>

#include "ai/provider/provider_log.hpp"
#include "ai/provider/provider_services.hpp"

namespace zelt::provider {
namespace {

using nlohmann::json;

ChatMessage message(std::string role, std::optional<json> content,
                    std::optional<std::vector<ToolCall>> calls = std::nullopt,
                    std::optional<std::string> tool_call_id = std::nullopt) {
  ChatMessage m;
  m.role = std::move(role);
  m.content = std::move(content);
  m.tool_calls = std::move(calls);
  m.tool_call_id = std::move(tool_call_id);
  return m;
}

ToolCall call(std::string id, std::string name, std::string arguments) {
  return ToolCall{std::move(id), "function", {std::move(name), std::move(arguments), "ignored"}};
}

TEST(AnthropicRequestTest, AddressDropsTrailingSlashes) {
  for (const char* base : {"https://api.anthropic.com/v1", "https://api.anthropic.com/v1/",
                           "https://api.anthropic.com/v1//"}) {
    SCOPED_TRACE(base);
    EXPECT_EQ(anthropic_endpoint_url(base), "https://api.anthropic.com/v1/messages");
  }
}

TEST(AnthropicRequestTest, ToolRoundsBecomeToolUseAndGroupedToolResults) {
  const std::vector<ChatMessage> history = {
      message("system", json("not sent")),
      message("user", json("list and read")),
      message("assistant", std::nullopt, std::vector{call("t1", "list", R"({"dir":"."})"), call("t2", "read", "{bad")}),
      message("tool", json("a.txt"), std::nullopt, "t1"),
      message("tool", std::nullopt, std::nullopt, "t2"),
      message("user", json::array({{{"type", "text"}, {"text", "and this"}},
                                   {{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64,AA"}}}}})),
      message("assistant", json("Done.")),
      message("tool", json(42)),
      message("tool", json::array({{{"type", "text"}, {"text", "part"}}}), std::nullopt, "t3"),
  };
  EXPECT_EQ(anthropic_build_messages(history), json::parse(R"([
    {"role":"user","content":"list and read"},
    {"role":"assistant","content":[
      {"type":"tool_use","id":"t1","name":"list","input":{"dir":"."}},
      {"type":"tool_use","id":"t2","name":"read","input":{}}]},
    {"role":"user","content":[
      {"type":"tool_result","tool_use_id":"t1","content":"a.txt"},
      {"type":"tool_result","tool_use_id":"t2","content":""}]},
    {"role":"user","content":[{"type":"text","text":"and this"},
      {"type":"image","source":{"type":"base64","media_type":"image/png","data":"AA"}}]},
    {"role":"assistant","content":"Done."},
    {"role":"user","content":[
      {"type":"tool_result","tool_use_id":"","content":"42"},
      {"type":"tool_result","tool_use_id":"t3","content":[{"type":"text","text":"part"}]}]}])"));
}

TEST(AnthropicRequestTest, AssistantMessagesByContentAndToolCalls) {
  const json array = json::array({{{"type", "text"}, {"text", "seen"}}});
  const std::vector<ToolCall> one = {call("t1", "f", "{}")};
  const std::vector<ToolCall> none;
  const struct {
    const char* name;
    std::optional<json> content;
    std::optional<std::vector<ToolCall>> calls;
    const char* expected;  // nullptr: skipped
  } cases[] = {
      {"text alone", json("hi"), std::nullopt, R"({"role":"assistant","content":"hi"})"},
      {"text with an empty call list", json("hi"), none,
       R"({"role":"assistant","content":[{"type":"text","text":"hi"}]})"},
      {"text with a call", json("hi"), one,
       R"({"role":"assistant","content":[{"type":"text","text":"hi"},{"type":"tool_use","id":"t1","name":"f","input":{}}]})"},
      {"array alone, unchanged", json::array({{{"type", "image"}, {"x", 1}}}), std::nullopt,
       R"({"role":"assistant","content":[{"type":"image","x":1}]})"},
      {"array with an empty call list", array, none,
       R"({"role":"assistant","content":[{"type":"text","text":"seen"}]})"},
      {"empty array with a call", json::array(), one,
       R"({"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"f","input":{}}]})"},
      {"empty text with a call", json(""), one,
       R"({"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"f","input":{}}]})"},
      {"number with a call", json(3), one,
       R"({"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"f","input":{}}]})"},
      {"empty text, empty call list", json(""), none, nullptr},
      {"absent content, no calls", std::nullopt, std::nullopt, nullptr},
      {"empty array, empty call list", json::array(), none, nullptr},
      {"object, no calls", json::object(), std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    const json out = anthropic_build_messages(std::vector{message("assistant", c.content, c.calls)});
    if (c.expected) {
      EXPECT_EQ(out, json::array({json::parse(c.expected)}));
      EXPECT_TRUE(log.lines().empty());
    } else {
      EXPECT_EQ(out, json::array());
      EXPECT_EQ(log.messages(kLogProvider),
                std::vector<std::string>{"跳过无效 Anthropic assistant 消息（无 content 且无 tool_calls）"});
    }
  }
}

TEST(AnthropicRequestTest, ThinkingBudgetByEffortModelAndTokenLimit) {
  const struct {
    const char* model;
    ReasoningEffort effort;
    json max_tokens;            // null: the body has none
    std::optional<int> budget;  // nothing: no thinking
  } cases[] = {
      {"claude-sonnet-4-5", ReasoningEffort::Low, 8192, 4096},
      {"claude-sonnet-4-5", ReasoningEffort::High, 8192, 7168},
      {"Claude-Opus-4-1", ReasoningEffort::High, 32768, 31744},
      {"CLAUDE-SONNET-4", ReasoningEffort::Medium, 32768, 10000},
      {"claude-3-7-sonnet", ReasoningEffort::High, 1500, 1024},
      {"claude-3.7-sonnet", ReasoningEffort::Low, 2048, 1024},
      {"claude-haiku-4-5", ReasoningEffort::Low, nullptr, 4096},
      {"claude-3-7-sonnet", ReasoningEffort::High, 1000, std::nullopt},
      {"claude-3-7-sonnet", ReasoningEffort::High, 1024, std::nullopt},
      {"claude-sonnet-4", ReasoningEffort::None, 8192, std::nullopt},
      {"claude-3-5-sonnet", ReasoningEffort::High, 8192, std::nullopt},
      {"sonnet-4-lookalike", ReasoningEffort::High, 8192, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    ApiProfile profile;
    profile.model = c.model;
    ProviderSettings settings;
    settings.reasoning_effort = c.effort;
    json body = json::object();
    if (!c.max_tokens.is_null()) body["max_tokens"] = c.max_tokens;
    apply_anthropic_thinking(body, profile, settings);
    if (c.budget)
      EXPECT_EQ(body["thinking"], json({{"type", "enabled"}, {"budget_tokens", *c.budget}}));
    else
      EXPECT_FALSE(body.contains("thinking"));
  }
}

TEST(AnthropicRequestTest, RequestCachesTheSystemBlockAndEveryTool) {
  ProviderServices services;
  services.request_tool_definitions = [](const ProviderSettings&) {
    json tools = json::array();
    for (const char* name : {"a", "b", "c", "d"})
      tools.push_back({{"type", "function"},
                       {"function", {{"name", name}, {"description", "tool"}, {"parameters", {{"type", "object"}}}}}});
    tools.push_back({{"type", "function"}, {"function", {{"name", "e"}}}});
    return tools;
  };
  install_provider_services(services);
  ApiProfile profile;
  profile.base_url = "https://api.anthropic.com/v1/";
  profile.model = "claude-3-5-sonnet";
  profile.api_key = "sk-ant-test";
  ProviderSettings settings;
  settings.max_tokens = 2000;
  const std::vector<ChatMessage> history = {text_message("user", "hi")};
  const AnthropicRequest with_tools =
      build_anthropic_request(profile, settings, "", history, ToolUse::On, RequestMode::Streaming);
  const AnthropicRequest without =
      build_anthropic_request(profile, settings, "be brief", history, ToolUse::Off, RequestMode::Blocking);
  install_provider_services({});

  EXPECT_EQ(with_tools.url, "https://api.anthropic.com/v1/messages");
  EXPECT_EQ(with_tools.headers, (http::Headers{{"x-api-key", "sk-ant-test"},
                                               {"anthropic-version", "2023-06-01"},
                                               {"Content-Type", "application/json"}}));
  ASSERT_EQ(with_tools.body["tools"].size(), 5u);
  for (const json& tool : with_tools.body["tools"]) EXPECT_EQ(tool["cache_control"], json({{"type", "ephemeral"}}));
  EXPECT_EQ(with_tools.body["tools"][0], json::parse(R"({"name":"a","description":"tool",
    "input_schema":{"type":"object"},"cache_control":{"type":"ephemeral"}})"));
  EXPECT_EQ(with_tools.body["tools"][4], json::parse(R"({"name":"e","description":null,
    "input_schema":null,"cache_control":{"type":"ephemeral"}})"));
  // The service refuses an empty text block: an empty system prompt is not sent.
  EXPECT_FALSE(with_tools.body.contains("system"));
  EXPECT_EQ(with_tools.body["stream"], true);

  EXPECT_EQ(without.body, json::parse(R"({"model":"claude-3-5-sonnet","max_tokens":2000,
    "messages":[{"role":"user","content":"hi"}],
    "system":[{"type":"text","text":"be brief","cache_control":{"type":"ephemeral"}}]})"));
}

}  // namespace
}  // namespace zelt::provider
