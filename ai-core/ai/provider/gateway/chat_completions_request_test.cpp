#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/provider/gateway/gateway_engine.hpp"

namespace zelt::provider {
namespace {

TEST(ChatCompletionsRequestRecord, ReadsBothFormsWithTheAbsentValues) {
  const auto read = record::from_text<ChatCompletionsRequest>(
      R"({"model":"m","messages":[{"role":"user","content":[{"type":"text","text":"hi"}],"reasoning_content":"x"},)"
      R"(["assistant",null,[{"id":"c1","type":"function","function":["f","{\"a\":1}"]}]]],"temperature":1,"max_tokens":4294967295})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->model, "m");
  ASSERT_EQ(read->messages.size(), 2u);
  EXPECT_EQ(read->messages[0].content, nlohmann::json::parse(R"([{"type":"text","text":"hi"}])"));
  EXPECT_FALSE(read->messages[0].tool_calls);
  ASSERT_TRUE(read->messages[1].tool_calls);
  EXPECT_EQ((*read->messages[1].tool_calls)[0].function.arguments, "{\"a\":1}");
  EXPECT_FALSE(read->stream);
  EXPECT_FALSE(read->user);
  EXPECT_FALSE(read->tools);
  EXPECT_EQ(read->temperature, 1.0f);
  EXPECT_EQ(read->max_tokens, 4294967295u);

  const auto array = record::from_text<ChatCompletionsRequest>(R"(["m",[{"role":"system"}]])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_TRUE(array->messages[0].content.is_null());
  EXPECT_FALSE(array->tool_choice);
}

TEST(ChatCompletionsRequestRecord, MessageFormsNullsAndKeysTheRecordDoesNotName) {
  const auto read = record::from_text<ChatCompletionsRequest>(
      R"({"Model":"x","model":"m","messages":[["user","hello"]],"user":null,"tools":[{"a":1,"a":2}],)"
      R"("tool_choice":null,"temperature":null,"max_tokens":null})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->model, "m");
  ASSERT_EQ(read->messages.size(), 1u);
  EXPECT_EQ(read->messages[0].role, "user");
  EXPECT_EQ(read->messages[0].content, "hello");
  EXPECT_FALSE(read->user || read->tool_choice || read->temperature || read->max_tokens);
  // A key repeated inside a dynamic value keeps its last value; only the record's own keys refuse.
  ASSERT_TRUE(read->tools);
  EXPECT_EQ(read->tools->dump(), R"([{"a":2}])");

  const auto no_content = record::from_text<ChatCompletionsRequest>(R"({"model":"m","messages":[{"role":"user"},{"role":"user","content":null}]})");
  ASSERT_TRUE(no_content);
  EXPECT_EQ(no_content->messages[0].content, no_content->messages[1].content);
  const auto any_type = record::from_text<ChatCompletionsRequest>(
      R"({"model":"m","messages":[{"role":"a","tool_calls":[{"id":"i","type":"whatever","function":{"name":"f","arguments":"{}"}}]}]})");
  ASSERT_TRUE(any_type) << any_type.error().message;
  EXPECT_EQ((*any_type->messages[0].tool_calls)[0].type, "whatever");
}

TEST(ChatCompletionsRequestRecord, Refusals) {
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {R"(["m"])", "invalid length 1, expected struct ChatCompletionsRequest with 8 elements at line 1 column 5"},
      {R"({"model":"m","messages":[],"stream":null})", "invalid type: null, expected a boolean at line 1 column 40"},
      {R"({"model":"m","messages":[],"max_tokens":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 50"},
      {R"({"model":"m","messages":[{"content":"x"}]})", "missing field `role` at line 1 column 40"},
      {R"({"model":"m","messages":[{"role":"a","tool_calls":[{"id":"i","type":"function","function":{"name":"f","arguments":{}}}]}]})",
       "invalid type: map, expected a string at line 1 column 114"},
      {R"({"model":"m","model":"n","messages":[]})", "duplicate field `model` at line 1 column 20"},
      {R"({"Model":"m","messages":[]})", "missing field `model` at line 1 column 27"},
      {R"({"model":"m","messages":[[]]})", "invalid length 0, expected struct ChatMessageWire with 5 elements at line 1 column 27"},
      {R"({"model":"m","messages":[],"max_tokens":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 42"},
      {R"({"model":"m","messages":[],"max_tokens":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 43"},
      {R"({"model":"m","messages":[{"role":"a","tool_calls":[{"id":"i","function":{"name":"f","arguments":"{}"}}]}]})",
       "missing field `type` at line 1 column 102"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto read = record::from_text<ChatCompletionsRequest>(c.body);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
  }
}

}  // namespace
}  // namespace zelt::provider
