#include "agent/server/openai_api/chat_completion.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace zelt::openai_api {
namespace {

using nlohmann::json;

const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

provider::ChatMessageWire message(std::string role, json content, std::optional<std::string> tool_call_id = {}) {
  provider::ChatMessageWire m;
  m.role = std::move(role);
  m.content = std::move(content);
  m.tool_call_id = std::move(tool_call_id);
  return m;
}

provider::ChatCompletionsRequest request_of(std::vector<provider::ChatMessageWire> messages) {
  provider::ChatCompletionsRequest r;
  r.model = "assistant";
  r.messages = std::move(messages);
  return r;
}

TEST(GatewaySessionKey, HeaderThenUserThenFreshIdentifier) {
  const struct {
    const char* name;
    std::optional<std::string> user;
    std::optional<std::string_view> header;
    const char* key;  // "" when a fresh UUID ends the key
    const char* prefix;
  } rows[] = {
      {"header alone, sanitized", std::string("u"), " conv/1.2 ", "conv12", ""},
      {"blank header, user", std::string(" alice "), "  ", "openai-assistant-alice", ""},
      {"user with a slash and a dot", std::string("a/b.c"), std::nullopt, "openai-assistant-abc", ""},
      {"user of spaces counts as none", std::string("   "), std::nullopt, "", "openai-assistant-"},
      {"nothing", std::nullopt, std::nullopt, "", "openai-assistant-"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string key = gateway_session_key("assistant", row.user, row.header);
    if (*row.key != '\0') {
      EXPECT_EQ(key, row.key);
    } else {
      ASSERT_TRUE(key.starts_with(row.prefix)) << key;
      EXPECT_TRUE(std::regex_match(key.substr(std::string_view(row.prefix).size()), kUuid)) << key;
    }
  }
  // A header made only of characters outside the set gives a fresh UUID as the whole key.
  EXPECT_TRUE(std::regex_match(gateway_session_key("assistant", std::nullopt, "/./"), kUuid));
  EXPECT_NE(gateway_session_key("m", std::nullopt, std::nullopt), gateway_session_key("m", std::nullopt, std::nullopt));
}

TEST(GatewaySessionKey, SanitizeKeepsTheAllowedSetUpTo128) {
  EXPECT_EQ(sanitize_session_part("Ab-9:_x!é."), "Ab-9:_x");
  EXPECT_EQ(sanitize_session_part(std::string(200, 'k')), std::string(128, 'k'));
  EXPECT_TRUE(std::regex_match(sanitize_session_part("é"), kUuid));
}

TEST(GatewayLastUserText, OnlyTheLastUserMessageAsANonBlankString) {
  const struct {
    const char* name;
    std::vector<provider::ChatMessageWire> messages;
    std::optional<std::string> text;
  } rows[] = {
      {"last user string kept untrimmed", {message("user", "first"), message("assistant", "a"), message("user", " hi ")}, " hi "},
      {"array content: earlier users never count", {message("user", "text"), message("user", json::array({{{"text", "x"}}}))}, std::nullopt},
      {"blank", {message("user", "  ")}, std::nullopt},
      {"null", {message("user", nullptr)}, std::nullopt},
      {"no user", {message("system", "s")}, std::nullopt},
      {"role compared exactly", {message("User", "x")}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(last_user_text(request_of(row.messages)), row.text);
  }
}

TEST(GatewayValidation, ChecksInOrderWithTheEffectiveLimits) {
  config::OpenAiGatewaySettings settings;
  const struct {
    const char* name;
    std::size_t max_messages;
    std::size_t max_content_chars;
    std::vector<provider::ChatMessageWire> messages;
    std::optional<std::string> error;
  } rows[] = {
      {"no messages", 256, 128000, {}, "messages must be a non-empty array"},
      {"0 counts as 1", 0, 128000, {message("user", "a"), message("user", "b")}, "too many messages (max 1)"},
      {"tool without id", 256, 128000, {message("tool", "r", " ")}, "tool messages must include tool_call_id"},
      {"tool with id is a turn", 256, 128000, {message("tool", "r", "c1")}, std::nullopt},
      {"only system", 256, 128000, {message("system", "s")}, "messages must contain at least one user or tool message"},
      {"900 chars pass a limit of 10 (raised to 1000)", 256, 10, {message("user", std::string(900, 'x'))}, std::nullopt},
      {"1001 characters of parts", 256, 1000,
       {message("user", json::array({{{"text", std::string(1000, 'x')}}, {{"text", "中"}}, {{"image", "y"}}}))},
       "messages too large (max ~1000 chars)"},
      {"a null content counts 4", 256, 1000, {message("user", std::string(997, 'x')), message("assistant", nullptr)},
       "messages too large (max ~1000 chars)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    settings.max_messages = row.max_messages;
    settings.max_content_chars = row.max_content_chars;
    const auto error = validate_gateway_messages(request_of(row.messages), settings);
    EXPECT_EQ(error ? std::optional<std::string>(error->message) : std::nullopt, row.error);
    if (error) {
      EXPECT_EQ(error->type, "invalid_request_error");
    }
  }
  // The limit counts characters, not bytes.
  settings.max_content_chars = 1000;
  std::string chinese;
  for (int i = 0; i < 1000; ++i) chinese += "中";
  EXPECT_FALSE(validate_gateway_messages(request_of({message("user", chinese)}), settings));
}

TEST(GatewayCompletion, TextCompletionAndIdentifiers) {
  const provider::ChatCompletion c = text_chat_completion(" m ", "answer");
  EXPECT_TRUE(std::regex_match(c.id, std::regex("chatcmpl-[0-9a-f]{32}")));
  EXPECT_EQ(record::to_text_compact(c).substr(std::string_view(R"({"id":")").size() + c.id.size()),
            R"(","object":"chat.completion","created":)" + std::to_string(c.created) +
                R"(,"model":" m ","choices":[{"index":0,"message":{"role":"assistant","content":"answer"},"finish_reason":"stop"}],)"
                R"("usage":{"prompt_tokens":0,"completion_tokens":0,"total_tokens":0}})");
  provider::ChatCompletion empty = c;
  empty.choices[0].message = {};
  EXPECT_NE(record::to_text_compact(empty).find(R"("message":{"role":"assistant"})"), std::string::npos);
}

}  // namespace
}  // namespace zelt::openai_api
