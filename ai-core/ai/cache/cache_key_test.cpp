#include "ai/cache/cache_key.hpp"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::cache {
namespace {

using chat::ChatMessage;
using chat::text_message;

std::string key_of(const std::vector<ChatMessage>& messages, std::string_view system = "sys",
                   bool tools = false, std::string_view profile = "a", std::string_view model = "m") {
  return exact_cache_key({system, messages, tools, profile, model});
}

ChatMessage assistant_with_call(std::string arguments) {
  ChatMessage m = text_message("assistant", "");
  m.tool_calls = std::vector<chat::ToolCall>{{"call-1", "function", {"read_file", std::move(arguments), {}}}};
  return m;
}

TEST(ExactCacheKey, IsTheDigestOfTheNulSeparatedFields) {
  // "sys" NUL "a" NUL "m" NUL, then role, content, tool calls, call id and name, each ended by
  // NUL, and the tools byte 0.
  EXPECT_EQ(key_of({text_message("user", "hello")}),
            "82e32d76206bab670811c45a32a53fd1b623620acf2b906623342d930e8a8ca8");
}

TEST(ExactCacheKey, IgnoresReasoningBlanksKeyOrderAndToolResults) {
  const std::vector<ChatMessage> base = {text_message("user", "hello"), text_message("assistant", "hi"),
                                         text_message("user", "again")};
  auto with_reasoning = base;
  with_reasoning[1].reasoning_content = "thinking about it";
  auto with_blanks = base;
  with_blanks[0].content = "  hello\n\t";
  with_blanks[2].content = "\u3000again ";
  auto with_tool_result = base;
  ChatMessage result = text_message("tool", "file body");
  result.tool_call_id = "call-1";
  with_tool_result.insert(with_tool_result.begin() + 2, result);

  const struct { const char* name; std::vector<ChatMessage> messages; } same[] = {
      {"reasoning content of an assistant message", with_reasoning},
      {"white space around text contents", with_blanks},
      {"a tool result", with_tool_result},
  };
  for (const auto& c : same) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key_of(c.messages), key_of(base));
  }

  ChatMessage parts_a = text_message("user", "");
  parts_a.content = nlohmann::json::parse(R"([{"type":"text","text":" look "},{"image_url":{"url":"x","detail":"low"},"type":"image_url"}])");
  ChatMessage parts_b = text_message("user", "");
  parts_b.content = nlohmann::json::parse(R"([{"text":"look","type":"text"},{"type":"image_url","image_url":{"detail":"low","url":"x"}}])");
  EXPECT_EQ(key_of({parts_a}), key_of({parts_b}));
}

TEST(ExactCacheKey, ChangesWithEveryPartOfTheRequest) {
  const std::vector<ChatMessage> base = {text_message("user", "hello")};
  const std::string reference = key_of(base);
  ChatMessage named = text_message("user", "hello");
  named.name = "alice";
  ChatMessage with_id = text_message("user", "hello");
  with_id.tool_call_id = "x";
  ChatMessage empty_calls = text_message("user", "hello");
  empty_calls.tool_calls = std::vector<chat::ToolCall>{};

  const struct { const char* name; std::string key; } differ[] = {
      {"system prompt", key_of(base, "other")},
      {"tools offered", key_of(base, "sys", true)},
      {"profile", key_of(base, "sys", false, "b")},
      {"model", key_of(base, "sys", false, "a", "n")},
      {"content", key_of({text_message("user", "hello!")})},
      {"role", key_of({text_message("system", "hello")})},
      {"name", key_of({named})},
      {"tool call id", key_of({with_id})},
      {"an empty tool-call list", key_of({empty_calls})},
  };
  for (const auto& c : differ) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(c.key, reference);
    EXPECT_EQ(c.key.size(), 64u);
  }
  EXPECT_NE(key_of({text_message("user", "q"), assistant_with_call(R"({"path":"a"})")}),
            key_of({text_message("user", "q"), assistant_with_call(R"({"path":"b"})")}));
}

TEST(NormalizedContent, TrimsTextsAndSortsKeysAtEveryDepth) {
  const struct { const char* json; const char* normalized; } cases[] = {
      {R"("  text \n")", "text"},
      {R"([" a ",{"type":"text","text":" b "},{"n":1}])", R"(["a",{"text":"b","type":"text"},{"n":1}])"},
      {R"({"z":{"b":1,"a":[{"d":0,"c":0}]},"a":" kept "})", R"({"a":" kept ","z":{"a":[{"c":0,"d":0}],"b":1}})"},
      {"42", "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(normalized_content(nlohmann::json::parse(c.json)), c.normalized);
  }
}

TEST(QueryCacheKey, NamesTheLatestQuestionWhateverCameBefore) {
  const MessageTexts plain;
  const std::vector<ChatMessage> one = {text_message("user", "old question"), text_message("assistant", "old"),
                                        text_message("user", " what is a monad? ")};
  const std::vector<ChatMessage> other = {text_message("user", "what is a monad?")};
  const auto key = query_cache_key({"sys", one, false, "a", "m"}, plain);
  ASSERT_TRUE(key);
  EXPECT_EQ(key, query_cache_key({"sys", other, true, "a", "m"}, plain));
  EXPECT_TRUE(key->starts_with(std::string("a\0m\0", 4)));
  EXPECT_EQ(key->size(), 4u + 16 + 1 + 16);

  const struct { const char* name; std::optional<std::string> key; } differ[] = {
      {"another system prompt", query_cache_key({"other agent", other, false, "a", "m"}, plain)},
      {"another profile", query_cache_key({"sys", other, false, "b", "m"}, plain)},
      {"another model", query_cache_key({"sys", other, false, "a", "n"}, plain)},
  };
  for (const auto& c : differ) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.key);
    EXPECT_NE(c.key, key);
  }
}

TEST(QueryCacheKey, NeedsAQuestionOfMoreThanThreeCharacters) {
  const MessageTexts plain;
  ChatMessage parts = text_message("user", "");
  parts.content = nlohmann::json::parse(R"([{"type":"text","text":"describe this picture"}])");
  const struct { const char* name; std::vector<ChatMessage> messages; bool has_key; } cases[] = {
      {"three characters", {text_message("user", "abc")}, false},
      {"three characters in nine bytes", {text_message("user", "你好吗")}, false},
      {"four characters", {text_message("user", "你好吗？")}, true},
      {"blank around three characters", {text_message("user", "  abc  ")}, false},
      {"no user message", {text_message("assistant", "a long enough text")}, false},
      {"a newest question that is not a text", {text_message("user", "a long question"), parts}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(query_cache_key({"sys", c.messages, false, "a", "m"}, plain).has_value(), c.has_key);
  }
}

TEST(QueryCacheKey, UsesThePipelinesTextsToFindTheUsersOwnWords) {
  MessageTexts texts;
  texts.is_system_injected_text = [](std::string_view t) { return t.starts_with("（系统："); };
  texts.strip_runtime_context = [](std::string_view t) {
    return std::string(t.substr(0, t.find("\n\n<ctx>")));
  };
  const std::vector<ChatMessage> noted = {
      text_message("user", "what is a monad?\n\n<ctx>time 10:00"),
      text_message("user", "（系统：较早的工具调用结果已移出上下文。）")};
  const std::vector<ChatMessage> plain = {text_message("user", "what is a monad?")};
  EXPECT_EQ(latest_question(noted, texts), "what is a monad?");
  EXPECT_EQ(query_cache_key({"sys\n\n<ctx>volatile", noted, false, "a", "m"}, texts),
            query_cache_key({"sys", plain, false, "a", "m"}, texts));
}

TEST(PrefixFingerprint, IsTwelveDigestCharactersOfTextAndFlag) {
  EXPECT_EQ(prefix_fingerprint("prefix", 1), "151f5bcb5d8f");
  EXPECT_NE(prefix_fingerprint("prefix", 0), prefix_fingerprint("prefix", 1));
}

}  // namespace
}  // namespace zelt::cache
