#include "ai/provider/history_preparation.hpp"

#include <gtest/gtest.h>

#include "ai/provider/provider_log.hpp"
#include "ai/provider/provider_services.hpp"

namespace zelt::provider {
namespace {

ChatMessage assistant(std::optional<std::string> content, int tool_calls,
                      std::optional<std::string> reasoning) {
  ChatMessage m;
  m.role = "assistant";
  if (content) m.content = nlohmann::json(*content);
  if (tool_calls >= 0) {
    m.tool_calls.emplace();
    for (int i = 0; i < tool_calls; ++i)
      m.tool_calls->push_back(ToolCall{"c" + std::to_string(i), "function", {"read", "{}", {}}});
  }
  m.reasoning_content = std::move(reasoning);
  return m;
}

constexpr int kNoCalls = -1;  // tool_calls absent

struct Shape {
  std::optional<std::string> content;
  std::optional<std::string> reasoning;
  bool operator==(const Shape&) const = default;
};

std::vector<Shape> shapes(const std::vector<ChatMessage>& messages) {
  std::vector<Shape> out;
  for (const auto& m : messages)
    out.push_back({m.content ? std::optional(m.content->get<std::string>()) : std::nullopt,
                   m.reasoning_content});
  return out;
}

ApiProfile profile(std::string base_url, std::string model) {
  ApiProfile p;
  p.base_url = std::move(base_url);
  p.model = std::move(model);
  return p;
}

ProviderSettings with_effort(ReasoningEffort effort) {
  ProviderSettings s;
  s.reasoning_effort = effort;
  return s;
}

TEST(HistoryPreparation, ReasoningTextsFollowTheModelsMode) {
  using Shapes = std::vector<Shape>;
  const struct {
    const char* name;
    ApiProfile target;
    ReasoningEffort effort;
    std::vector<ChatMessage> history;
    Shapes expected;
    std::size_t dropped;
  } cases[] = {
      {"mode 0 clears reasoning and drops empty replies", profile("https://x", "gpt-4o"),
       ReasoningEffort::None,
       {assistant("hi", kNoCalls, "thought"), assistant(std::nullopt, 1, std::nullopt),
        assistant(std::nullopt, 0, std::nullopt)},
       {{"hi", std::nullopt}, {"", std::nullopt}},
       1},
      {"mode 2 asks reasoning back on every reply", profile("https://api.deepseek.com", "deepseek-chat"),
       ReasoningEffort::Low,
       {assistant("hi", kNoCalls, std::nullopt), assistant(std::nullopt, kNoCalls, std::nullopt),
        assistant(std::nullopt, kNoCalls, "kept")},
       {{"hi", ""}, {"", "kept"}},
       1},
      {"mode 3 asks reasoning back on tool calls only", profile("https://x", "qwq-32b"),
       ReasoningEffort::None,
       {assistant("hi", kNoCalls, std::nullopt), assistant(std::nullopt, 2, std::nullopt),
        assistant(std::nullopt, kNoCalls, "r")},
       {{"hi", std::nullopt}, {"", ""}, {"", "r"}},
       0},
      {"deepseek v3.2 keeps reasoning on the last reply and tool calls",
       profile("https://x", "deepseek-v3.2"), ReasoningEffort::None,
       {assistant("a", kNoCalls, "r1"), assistant("b", 1, "r2"), assistant("c", kNoCalls, "r3")},
       {{"a", std::nullopt}, {"b", "r2"}, {"c", "r3"}},
       0},
      {"the trim looks at the name as written", profile("https://x", "DeepSeek-V3.2"),
       ReasoningEffort::None,
       {assistant("a", kNoCalls, "r1"), assistant("b", 1, "r2"), assistant("c", kNoCalls, "r3")},
       {{"a", "r1"}, {"b", "r2"}, {"c", "r3"}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    auto messages = c.history;
    prepare_history_for_model(messages, c.target, with_effort(c.effort));
    EXPECT_EQ(shapes(messages), c.expected);
    EXPECT_EQ(log.messages(kLogProvider),
              std::vector<std::string>(c.dropped, "过滤无效 assistant 消息（无 content 且无 tool_calls）"));
  }
}

ChatMessage signed_round(std::string reasoning) {
  ChatMessage m = assistant("", 2, std::move(reasoning));
  m.tool_calls->front().function.thought_signature = "sig";
  return m;
}

TEST(HistoryPreparation, SignedThinkingStaysForTheMessagesInterfaceWithThinkingOn) {
  const struct {
    const char* name;
    ApiProfile target;
    ReasoningEffort effort;
    std::vector<std::optional<std::string>> reasoning;
  } cases[] = {
      {"claude with an effort keeps the signed tool round's thinking only",
       profile("https://api.anthropic.com/v1", "claude-sonnet-4-5"), ReasoningEffort::Medium,
       {std::nullopt, "signed", std::nullopt}},
      {"claude without an effort", profile("https://api.anthropic.com/v1", "claude-sonnet-4-5"),
       ReasoningEffort::None, {std::nullopt, std::nullopt, std::nullopt}},
      {"another wire API", profile("https://x", "gpt-4o"), ReasoningEffort::High,
       {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A plain reply's thinking, a signed tool round, a tool round whose thinking has no signature.
    std::vector<ChatMessage> messages = {assistant("a", kNoCalls, "plain"), signed_round("signed"),
                                         assistant("", 1, "unsigned")};
    prepare_history_for_model(messages, c.target, with_effort(c.effort));
    ASSERT_EQ(messages.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(messages[i].reasoning_content, c.reasoning[i]) << i;
  }
}

TEST(HistoryPreparation, OtherRolesAreLeftAloneAndEmptyListsStayEmpty) {
  ScopedLogCapture log;
  std::vector<ChatMessage> messages = {text_message("system", "s"), text_message("user", "u")};
  ChatMessage tool = text_message("tool", "out");
  tool.tool_call_id = "c0";
  tool.reasoning_content = "";
  messages.push_back(tool);
  ChatMessage user_without_content;
  user_without_content.role = "user";
  messages.push_back(user_without_content);
  const auto before = messages;
  prepare_history_for_model(messages, profile("https://api.deepseek.com", "deepseek-chat"),
                            with_effort(ReasoningEffort::High));
  EXPECT_EQ(messages, before);

  std::vector<ChatMessage> empty;
  prepare_history_for_model(empty, profile("https://x", "gpt-4o"), ProviderSettings{});
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(HistoryPreparation, RunsTheInstalledRepairAndRedactionFirst) {
  ProviderServices services;
  std::vector<std::string> calls;
  services.sanitize_history = [&](std::vector<ChatMessage>& m) {
    calls.push_back("sanitize");
    m.erase(m.begin());
  };
  services.redact_history_secrets = [&](std::vector<ChatMessage>& m, const ProviderSettings&) {
    calls.push_back("redact");
    m.front().content = nlohmann::json("[REDACTED]");
  };
  install_provider_services(services);
  std::vector<ChatMessage> messages = {text_message("tool", "orphan"), text_message("user", "sk-1")};
  prepare_history_for_model(messages, profile("https://x", "gpt-4o"), ProviderSettings{});
  install_provider_services({});
  EXPECT_EQ(calls, (std::vector<std::string>{"sanitize", "redact"}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].content, nlohmann::json("[REDACTED]"));
}

}  // namespace
}  // namespace zelt::provider
