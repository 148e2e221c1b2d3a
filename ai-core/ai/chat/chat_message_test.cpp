// The stored and received forms of the history's messages and their tool calls.
#include "ai/chat/chat_message.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/record_reads.hpp"

namespace zelt::chat {
namespace {

using zelt::testing::read_both;
using zelt::testing::text_error;
using zelt::testing::value_error;

TEST(StoredChatMessage, OnlyTheRoleIsNeededInEitherForm) {
  const ChatMessage only_role = read_both<ChatMessage>(R"({"role":"user"})");
  EXPECT_FALSE(only_role.content || only_role.tool_calls || only_role.tool_call_id || only_role.name ||
               only_role.reasoning_content);
  EXPECT_EQ(read_both<ChatMessage>(R"(["user"])"), only_role);
  EXPECT_EQ(read_both<ChatMessage>(R"({"role":"user","content":null})"), only_role);
  EXPECT_EQ(*read_both<ChatMessage>(R"(["user",[{"type":"text","text":"hi"}]])").content,
            nlohmann::json::parse(R"([{"type":"text","text":"hi"}])"));
  EXPECT_EQ(text_error<ChatMessage>("[]"), "invalid length 0, expected struct ChatMessage with 6 elements");
  EXPECT_EQ(text_error<ChatMessage>(R"({"role":null,"role":"user"})"), "invalid type: null, expected a string");
  EXPECT_EQ(text_error<ChatMessage>(R"({"content":null,"content":"x","role":"u"})"), "duplicate field `content`");
}

TEST(StoredToolCall, KeysInAnyOrderTheSignatureOnlyWhenSetAndTheArgumentsAsText) {
  const ToolCall call = read_both<ToolCall>(
      R"({"function":{"arguments":"{}","x":[1],"name":"read_file"},"extra":{"a":[]},"type":"tool","id":"c1"})");
  EXPECT_EQ(call, (ToolCall{"c1", "tool", FunctionCall{"read_file", "{}", std::nullopt}}));
  EXPECT_EQ(read_both<ToolCall>(R"(["c1","",["read_file","{}"]])").type, "");
  EXPECT_FALSE(nlohmann::json::parse(record::to_text_compact(call)).at("function").contains("thought_signature"));
  EXPECT_EQ(read_both<ToolCall>(R"(["c1","function",["n","{}",null]])").function.thought_signature, std::nullopt);
  EXPECT_EQ(read_both<ToolCall>(R"(["c1","function",{"name":"n","arguments":"{}","thought_signature":"s"}])")
                .function.thought_signature,
            "s");

  const struct {
    const char* text;
    std::string text_error, value_error;
  } refusals[] = {
      {R"({"id":"c","type":"function","function":{"name":"n","arguments":{"a":1}}})",
       "invalid type: map, expected a string", "invalid type: map, expected a string"},
      {R"(["c","function"])", "invalid length 2, expected struct ToolCall with 3 elements",
       "invalid length 2, expected struct ToolCall with 3 elements"},
      {R"(["c","function",["n","{}"],4])", "trailing characters", "invalid length 4, expected fewer elements in array"},
      {"{}", "missing field `id`", "missing field `id`"},
      {R"({"id":"c","function":["n","{}"]})", "missing field `type`", "missing field `type`"},
      {R"({"ID":"c","type":"function","function":["n","{}"]})", "missing field `id`", "missing field `id`"},
      {R"({"id":1,"type":"function","function":["n","{}"]})", "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string"},
      {R"(["c","function",["n"]])", "invalid length 1, expected struct FunctionCall with 3 elements",
       "invalid length 1, expected struct FunctionCall with 3 elements"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<ToolCall>(c.text), c.text_error);
    EXPECT_EQ(value_error<ToolCall>(c.text), c.value_error);
  }
}

// A tool call's type is any text; the array form counts exactly three elements.
TEST(StoredToolCall, AnyTypeReadsAndTheArrayFormHasThreeElements) {
  const ToolCall custom = read_both<ToolCall>(R"({"id":"c1","type":"custom","function":{"name":"f","arguments":"{}"}})");
  EXPECT_EQ(custom.type, "custom");
  zelt::testing::expect_round_trip(custom);
  EXPECT_EQ(read_both<ToolCall>(R"(["c1","custom",{"name":"f","arguments":"{}"}])"), custom);
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"(["c1","function"])", "invalid length 2, expected struct ToolCall with 3 elements"},
      {R"("c1")", "invalid type: string \"c1\", expected struct ToolCall"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<ToolCall>(c.text), c.error);
    EXPECT_EQ(value_error<ToolCall>(c.text), c.error);
  }
  // A surplus element: each road says it in its own words.
  const char* surplus = R"(["c1","function",{"name":"f","arguments":""},4])";
  EXPECT_EQ(text_error<ToolCall>(surplus), "trailing characters");
  EXPECT_EQ(value_error<ToolCall>(surplus), "invalid length 4, expected fewer elements in array");
}

}  // namespace
}  // namespace zelt::chat
