#include "ai/provider/openai/openai_request.hpp"

#include <gtest/gtest.h>

#include "ai/provider/provider_log.hpp"
#include "ai/provider/provider_services.hpp"

namespace zelt::provider {
namespace {

ApiProfile profile(std::string base_url, std::string model, std::string key = "sk-test") {
  ApiProfile p;
  p.id = "p";
  p.base_url = std::move(base_url);
  p.model = std::move(model);
  p.api_key = std::move(key);
  return p;
}

TEST(OpenAiRequest, EndpointAddressPerClass) {
  const struct {
    const char* base;
    EndpointClass endpoint;
    const char* url;
  } cases[] = {
      {"https://api.openai.com/v1/", EndpointClass::Standard, "https://api.openai.com/v1/chat/completions"},
      {"https://api.example.com", EndpointClass::Standard, "https://api.example.com/v1/chat/completions"},
      {"https://x/custom/chat/completions//", EndpointClass::Azure, "https://x/custom/chat/completions"},
      {"https://r.openai.azure.com/openai", EndpointClass::Azure,
       "https://r.openai.azure.com/openai/deployments/gpt 4o/chat/completions?api-version=2024-02-01"},
      {"https://r.openai.azure.com", EndpointClass::Azure,
       "https://r.openai.azure.com/openai/deployments/gpt 4o/chat/completions?api-version=2024-02-01"},
      {"https://r.openai.azure.com/openai/deployments/d1", EndpointClass::Azure,
       "https://r.openai.azure.com/openai/deployments/d1/chat/completions?api-version=2024-02-01"},
      {"https://ark.cn-beijing.volces.com/api/v3", EndpointClass::Volcengine,
       "https://ark.cn-beijing.volces.com/api/v3/chat/completions"},
      {"https://ark.cn-beijing.volces.com/api/v3/bots", EndpointClass::Volcengine,
       "https://ark.cn-beijing.volces.com/api/v3/bots/chat/completions"},
      {"https://ark.cn-beijing.volces.com", EndpointClass::Volcengine,
       "https://ark.cn-beijing.volces.com/api/v3/chat/completions"},
      {"http://127.0.0.1:8080/v1", EndpointClass::Local, "http://127.0.0.1:8080/v1/chat/completions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(openai_endpoint_url(c.base, c.endpoint, "gpt 4o"), c.url);
  }
}

TEST(OpenAiRequest, MessagesCarryThePromptAndLoseSignatures) {
  ChatMessage reply;
  reply.role = "assistant";
  reply.content = nlohmann::json("ok");
  reply.tool_calls = std::vector<ToolCall>{{"c1", "function", {"f", "{}", "signature"}}};
  const std::vector<ChatMessage> history = {text_message("user", "question"), reply,
                                            text_message("user", "again")};

  const auto standard =
      prepare_openai_messages("be brief", history, profile("https://x", "gpt-4o"), EndpointClass::Standard);
  ASSERT_EQ(standard.size(), 4u);
  EXPECT_EQ(standard[0], text_message("system", "be brief"));
  EXPECT_EQ(standard[1], history[0]);
  EXPECT_FALSE(standard[2].tool_calls->at(0).function.thought_signature);

  const auto empty_prompt =
      prepare_openai_messages("", history, profile("https://x", "gpt-4o"), EndpointClass::Standard);
  EXPECT_EQ(empty_prompt[0], text_message("system", ""));

  const auto local = prepare_openai_messages("be brief", history,
                                             profile("http://127.0.0.1:1/v1", "llama"), EndpointClass::Local);
  ASSERT_EQ(local.size(), 3u);
  EXPECT_EQ(local[0], text_message("user", "[系统指令: be brief]\n\nquestion"));
  EXPECT_EQ(local[2], text_message("user", "again"));
}

TEST(OpenAiRequest, DeepSeekRepliesGetAnEmptyReasoningBack) {
  ChatMessage with_calls;
  with_calls.role = "assistant";
  with_calls.tool_calls = std::vector<ToolCall>{{"c1", "function", {"read", "{}", {}}},
                                                {"c2", "function", {"grep", "{}", {}}}};
  ChatMessage with_reasoning = text_message("assistant", "a");
  with_reasoning.reasoning_content = "why";
  std::vector<ChatMessage> messages = {text_message("system", "s"), with_calls, with_reasoning,
                                       text_message("assistant", "b")};
  ScopedLogCapture log;
  backfill_deepseek_reasoning(messages, "https://relay.example.com", "DeepSeek-Chat");
  EXPECT_EQ(messages[1].reasoning_content, "");
  EXPECT_EQ(messages[2].reasoning_content, "why");
  EXPECT_EQ(messages[3].reasoning_content, "");
  EXPECT_FALSE(messages[0].reasoning_content);
  EXPECT_EQ(log.messages(kLogProvider),
            std::vector<std::string>{
                "上线前兜底：第 1 条 assistant 带 tool_calls(read,grep) 却没有 `reasoning_content` "
                "—— 已补空串（忠实重放）；**上游有路径漏了回传**，请据此定位"});

  std::vector<ChatMessage> other = {text_message("assistant", "b")};
  backfill_deepseek_reasoning(other, "https://api.openai.com", "gpt-4o");
  EXPECT_FALSE(other[0].reasoning_content);
}

TEST(OpenAiRequest, HeadersPerEndpointClass) {
  const auto headers = [](ApiProfile p) {
    return build_openai_request(p, ProviderSettings{}, "", {}, ToolUse::Off, nullptr,
                                RequestMode::Blocking)
        .headers;
  };
  using H = http::Headers;
  EXPECT_EQ(headers(profile("https://api.openai.com/v1", "gpt-4o")),
            (H{{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-test"}}));
  EXPECT_EQ(headers(profile("https://r.openai.azure.com", "gpt-4o")),
            (H{{"Content-Type", "application/json"}, {"api-key", "sk-test"}}));
  EXPECT_EQ(headers(profile("http://localhost:8080", "llama")), (H{{"Content-Type", "application/json"}}));
  EXPECT_EQ(headers(profile("https://api.openai.com/v1", "gpt-4o", "")),
            (H{{"Content-Type", "application/json"}}));
  EXPECT_EQ(headers(profile("https://openrouter.ai/api/v1", "m")),
            (H{{"Content-Type", "application/json"},
               {"Authorization", "Bearer sk-test"},
               {"HTTP-Referer", std::string(kProductWebAddress)},
               {"X-Title", "Zelt Agent"}}));
}

TEST(OpenAiRequest, BodyPerModeWithToolsAndReasoning) {
  ProviderSettings settings;
  settings.temperature = 0.7f;
  settings.max_tokens = 4096;
  settings.reasoning_effort = ReasoningEffort::High;
  const auto p = profile("https://api.deepseek.com", "deepseek-v4");
  const std::vector<ChatMessage> history = {text_message("user", "hi")};

  const auto blocking = build_openai_request(p, settings, "sys", history, ToolUse::Off, nullptr,
                                             RequestMode::Blocking);
  EXPECT_EQ(blocking.url, "https://api.deepseek.com/v1/chat/completions");
  EXPECT_EQ(body_text(blocking.body),
            R"({"max_tokens":40960,"messages":[{"content":"sys","role":"system"},)"
            R"({"content":"hi","role":"user"}],"model":"deepseek-v4","reasoning_effort":"max",)"
            R"("temperature":0.7})");

  const nlohmann::json override_tools = nlohmann::json::parse(R"([{"type":"function"}])");
  const auto streaming = build_openai_request(p, settings, "sys", history, ToolUse::On,
                                              &override_tools, RequestMode::Streaming);
  EXPECT_EQ(streaming.body["max_tokens"], 4096);
  EXPECT_EQ(streaming.body["stream"], true);
  EXPECT_EQ(streaming.body["stream_options"], nlohmann::json({{"include_usage", true}}));
  EXPECT_EQ(streaming.body["tools"], override_tools);
  EXPECT_FALSE(blocking.body.contains("stream_options"));
  // The Azure API version of these requests refuses the member.
  const auto azure = build_openai_request(profile("https://r.openai.azure.com/openai", "gpt-4o"), settings,
                                          "sys", history, ToolUse::Off, nullptr, RequestMode::Streaming);
  EXPECT_EQ(azure.body["stream"], true);
  EXPECT_FALSE(azure.body.contains("stream_options"));

  ProviderServices services;
  services.request_tool_definitions = [](const ProviderSettings&) {
    return nlohmann::json::parse(R"([{"type":"function","function":{"name":"read"}}])");
  };
  install_provider_services(services);
  const auto listed = build_openai_request(p, settings, "sys", history, ToolUse::On, nullptr,
                                           RequestMode::Streaming);
  const auto without = build_openai_request(p, settings, "sys", history, ToolUse::Off, nullptr,
                                            RequestMode::Streaming);
  install_provider_services({});
  EXPECT_EQ(listed.body["tools"][0]["function"]["name"], "read");
  EXPECT_FALSE(without.body.contains("tools"));
}

}  // namespace
}  // namespace zelt::provider
