#include "ai/evaluation/mock_reply.hpp"

#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/evaluation/mock_llm_server.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::evaluation {
namespace {

using nlohmann::json;
using zelt::testing::text_error;

std::string mock_reply_value_error(std::string_view text) {
  auto r = mock_reply_from_value(json::parse(text));
  return r ? std::string() : r.error().message;
}

TEST(MockReply, EachVariantFromItsOneKeyObject) {
  const struct {
    const char* json;
    MockReply reply;
  } cases[] = {
      {R"({"Text":"你好"})", mock_reply::Text{"你好"}},
      {R"({"ReasoningOnly":"thinking"})", mock_reply::ReasoningOnly{"thinking"}},
      {R"({"ToolCall":{"name":"read_file"}})", mock_reply::ToolCall{"read_file", nullptr}},
      {R"({"ToolCall":{"name":"read_file","args":{"path":"a.txt","n":[1,2]}}})",
       mock_reply::ToolCall{"read_file", json::parse(R"({"path":"a.txt","n":[1,2]})")}},
      {R"({"ToolCall":{"name":"t","args":"text","arguments":"skipped"}})", mock_reply::ToolCall{"t", "text"}},
      {R"({"RawToolCall":{"name":"shell","arguments":"{not json"}})", mock_reply::RawToolCall{"shell", "{not json"}},
      {R"({"HttpError":{"status":503,"body":"busy","extra":[{}]}})", mock_reply::HttpError{503, "busy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = mock_reply_from_value(json::parse(c.json));
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(*v, c.reply);
    auto t = record::from_text<MockReply>(c.json);
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(*t, c.reply);
  }
}

TEST(MockReply, RefusedForms) {
  const char* five = "one of `Text`, `ToolCall`, `RawToolCall`, `HttpError`, `ReasoningOnly`";
  const struct {
    const char* json;
    std::string error;
  } cases[] = {
      {R"({"RawToolCall":{"name":"shell"}})", "missing field `arguments`"},
      {R"({"HttpError":{"body":"x"}})", "missing field `status`"},
      {R"({"HttpError":{"status":70000,"body":"x"}})", "invalid value: integer `70000`, expected u16"},
      {R"({"ToolCall":{"args":{}}})", "missing field `name`"},
      {R"({"ToolCall":{"name":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"Text":5})", "invalid type: integer `5`, expected a string"},
      {R"("Text")", "invalid type: unit variant, expected newtype variant"},
      {R"("HttpError")", "invalid type: unit variant, expected struct variant"},
      {R"({"tool_call":{"name":"x"}})", std::string("unknown variant `tool_call`, expected ") + five},
      {R"("text")", std::string("unknown variant `text`, expected ") + five},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(mock_reply_value_error(c.json), c.error);
    EXPECT_EQ(text_error<MockReply>(c.json), c.error);
  }
  // Only a parsed value refuses the array form of a record variant and names these shapes.
  EXPECT_EQ(mock_reply_value_error(R"({"ToolCall":["read_file",{}]})"), "invalid type: sequence, expected struct variant");
  EXPECT_EQ(mock_reply_value_error(R"({"HttpError":[503,"x"]})"), "invalid type: sequence, expected struct variant");
  EXPECT_EQ(mock_reply_value_error(R"({"ToolCall":{"name":"x"},"Text":"y"})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(mock_reply_value_error("{}"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(mock_reply_value_error("5"), "invalid type: integer `5`, expected string or map");
  // The text road of the script takes the array form of the record variants.
  auto array = record::from_text<MockReply>(R"({"HttpError":[429,"slow down"]})");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, (MockReply{mock_reply::HttpError{429, "slow down"}}));
  EXPECT_EQ(text_error<MockReply>(R"({"HttpError":[429]})"),
            "invalid length 1, expected struct variant MockReply::HttpError with 2 elements");
}

TEST(MockRule, ReadsTheConditionAndTheReply) {
  auto rule = mock_rule_from_value(json::parse(R"({"when":{"Contains":"hi"},"reply":{"Text":"hello"}})"));
  ASSERT_TRUE(rule) << rule.error().message;
  EXPECT_EQ(rule->when, MockWhen{mock_when::Contains{"hi"}});
  EXPECT_EQ(rule->reply, MockReply{mock_reply::Text{"hello"}});
  auto array = record::from_text<MockRule>(R"(["Always",{"ReasoningOnly":"r"}])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->when, MockWhen{mock_when::Always{}});
  // The condition is written in its own form: a bare word, or a one-key object with the count.
  auto counted = record::from_text<MockRule>(R"({"when":{"ToolResultsGte":3},"reply":{"Text":"t"}})");
  ASSERT_TRUE(counted) << counted.error().message;
  EXPECT_EQ(record::to_text_compact(*counted), R"({"when":{"ToolResultsGte":3},"reply":{"Text":"t"}})");
  EXPECT_EQ(record::to_text_compact(*array), R"({"when":"Always","reply":{"ReasoningOnly":"r"}})");
  EXPECT_EQ(mock_rule_from_value(json::parse(R"({"when":"Always"})")).error().message, "missing field `reply`");
  EXPECT_EQ(mock_rule_from_value(json("x")).error().message, "invalid type: string \"x\", expected struct MockRule");
  EXPECT_EQ(mock_rule_from_value(json::parse(R"({"when":{"UserContains":"hi"},"reply":{"Text":"t"}})")).error().message,
            "unknown variant `UserContains`, expected one of `Always`, `Contains`, `ToolCalled`, `ToolResultsGte`, "
            "`RequestIndexGte`");
  EXPECT_EQ(mock_rule_from_value(json::parse(R"({"when":"Always","reply":"Text"})")).error().message,
            "invalid type: unit variant, expected newtype variant");
}

TEST(MockReply, KeysAndVariantNames) {
  EXPECT_EQ(*mock_reply_variant_from_str("HttpError"), 3u);
  EXPECT_FALSE(mock_reply_variant_from_str("Http_Error"));
  EXPECT_EQ(mock_rule_field_from_str("when"), 0u);
  EXPECT_EQ(mock_rule_field_from_str("reply"), 1u);
  // args belongs to the ToolCall payload only, arguments to the RawToolCall payload.
  EXPECT_EQ(mock_reply_tool_call_field_from_str("args"), 1u);
  EXPECT_EQ(mock_reply_tool_call_field_from_str("arguments"), 2u);
  EXPECT_EQ(mock_reply_raw_tool_call_field_from_str("arguments"), 1u);
  EXPECT_EQ(mock_reply_raw_tool_call_field_from_str("args"), 2u);
  EXPECT_EQ(mock_reply_http_error_field_from_str("status"), 0u);
  EXPECT_EQ(mock_reply_http_error_field_from_str("Status"), 2u);
}

// The contents of the three record variants, read in case files (text) and from values.
TEST(MockReply, StructuredContentsEdgeList) {
  const struct {
    const char* json;
    std::string text;   // the text-road message without its position; empty: reads
    std::string value;  // the value-road message (a parsed value names the variant's shape only)
  } cases[] = {
      {R"({"ToolCall":{"name":"x","name":"y"}})", "duplicate field `name`", ""},
      {R"({"ToolCall":{"name":"x","other":[1,[2]],"args":null}})", "", ""},
      {R"({"ToolCall":{"args":{}}})", "missing field `name`", "missing field `name`"},
      {R"({"RawToolCall":["shell"]})", "invalid length 1, expected struct variant MockReply::RawToolCall with 2 elements",
       "invalid type: sequence, expected struct variant"},
      {R"({"HttpError":{"status":500,"body":""}})", "", ""},
      {R"({"HttpError":{"status":-1,"body":""}})", "invalid value: integer `-1`, expected u16",
       "invalid value: integer `-1`, expected u16"},
      {R"({"HttpError":[]})", "invalid length 0, expected struct variant MockReply::HttpError with 2 elements",
       "invalid type: sequence, expected struct variant"},
      {R"({"HttpError":"boom"})", "invalid type: string \"boom\", expected struct variant MockReply::HttpError",
       "invalid type: string \"boom\", expected struct variant"},
      {R"({"ToolCall":["read_file",{"a":1},3]})", "trailing characters", "invalid type: sequence, expected struct variant"},
      {R"({"ToolCall":"x"})", "invalid type: string \"x\", expected struct variant MockReply::ToolCall",
       "invalid type: string \"x\", expected struct variant"},
      {R"("ToolCall")", "invalid type: unit variant, expected struct variant",
       "invalid type: unit variant, expected struct variant"},
      {R"("RawToolCall")", "invalid type: unit variant, expected struct variant",
       "invalid type: unit variant, expected struct variant"},
      {R"("ReasoningOnly")", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(text_error<MockReply>(c.json), c.text);
    EXPECT_EQ(mock_reply_value_error(c.json), c.value);
  }
  // `args` is null when absent, also when the array form ends after the name.
  EXPECT_EQ(*record::from_text<MockReply>(R"({"ToolCall":["read_file"]})"), (MockReply{mock_reply::ToolCall{"read_file", nullptr}}));
  EXPECT_EQ(*record::from_text<MockReply>(R"({"ToolCall":{"name":"x","other":[1],"args":null}})"),
            (MockReply{mock_reply::ToolCall{"x", nullptr}}));
}

TEST(MockRule, EveryConditionAndReplyWrittenToAValueReadsBackEqual) {
  const std::vector<MockRule> rules{
      {mock_when::Contains{"\"role\":\"user\""}, mock_reply::Text{"hi"}},
      {mock_when::ToolCalled{"read_file"}, mock_reply::ToolCall{"write_file", json::parse(R"({"path":"a","n":[1,2.5]})")}},
      {mock_when::ToolResultsGte{2}, mock_reply::ToolCall{"list", nullptr}},
      {mock_when::RequestIndexGte{18446744073709551615ULL}, mock_reply::RawToolCall{"read_file", "{\"path\": \"m\","}},
      {mock_when::Always{}, mock_reply::HttpError{503, "busy"}},
      {mock_when::Always{}, mock_reply::ReasoningOnly{"thinking"}},
  };
  const nlohmann::ordered_json value = mock_rules_to_value(rules);
  EXPECT_EQ(value.dump(),
            R"([{"when":{"Contains":"\"role\":\"user\""},"reply":{"Text":"hi"}},)"
            R"({"when":{"ToolCalled":"read_file"},"reply":{"ToolCall":{"name":"write_file","args":{"n":[1,2.5],"path":"a"}}}},)"
            R"({"when":{"ToolResultsGte":2},"reply":{"ToolCall":{"name":"list","args":null}}},)"
            R"({"when":{"RequestIndexGte":18446744073709551615},"reply":{"RawToolCall":{"name":"read_file","arguments":"{\"path\": \"m\","}}},)"
            R"({"when":"Always","reply":{"HttpError":{"status":503,"body":"busy"}}},)"
            R"({"when":"Always","reply":{"ReasoningOnly":"thinking"}}])");
  const auto back = mock_rules_from_value(value);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, rules);
  // An edited value with a rule that no longer reads fails the list.
  nlohmann::ordered_json broken = value;
  broken[1]["when"] = "Contains";
  EXPECT_EQ(mock_rules_from_value(broken).error().message, "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(mock_rules_from_value(nlohmann::ordered_json::object()).error().message,
            "invalid type: map, expected a sequence");
}

// The rule forms of a case file, read from text and from a parsed value alike.
TEST(MockRule, RuleFormsEdgeList) {
  const MockRule always_ok{mock_when::Always{}, mock_reply::Text{"ok"}};
  const struct {
    const char* json;
    std::optional<MockRule> rule;  // none: refused with `error`
    const char* error;
  } cases[] = {
      {R"({"when":"Always","reply":{"Text":"ok"},"note":"x"})", always_ok, ""},
      {R"(["Always",{"Text":"ok"}])", always_ok, ""},
      {R"({"when":{"Always":null},"reply":{"Text":"ok"}})", always_ok, ""},
      {R"({"when":{"Always":1},"reply":{"Text":"ok"}})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({"when":"Contains","reply":{"Text":"ok"}})", std::nullopt,
       "invalid type: unit variant, expected newtype variant"},
      {R"({"when":{"ToolResultsGte":-1},"reply":{"Text":"ok"}})", std::nullopt,
       "invalid value: integer `-1`, expected u64"},
      {R"({"when":"Always","reply":"Text"})", std::nullopt, "invalid type: unit variant, expected newtype variant"},
      {R"({"when":"Always","reply":{"HttpError":{"status":70000,"body":""}}})", std::nullopt,
       "invalid value: integer `70000`, expected u16"},
      {R"({"when":"Always","reply":{"HttpError":{"status":65535,"body":""}}})",
       MockRule{mock_when::Always{}, mock_reply::HttpError{65535, ""}}, ""},
      {R"({"when":"Always","reply":{"ToolCall":{"name":"read_file"}}})",
       MockRule{mock_when::Always{}, mock_reply::ToolCall{"read_file", nullptr}}, ""},
      {R"({"when":"Always","reply":{"Text":"ok","Contains":"x"}})", std::nullopt, ""},
      // The text road stops after the two fields, as for every positional record.
      {R"(["Always",{"Text":"ok"},"extra"])", std::nullopt, "trailing characters"},
      {R"({"reply":{"Text":"ok"}})", std::nullopt, "missing field `when`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto text = record::from_text<MockRule>(c.json);
    const auto value = mock_rule_from_value(json::parse(c.json));
    if (c.rule) {
      ASSERT_TRUE(text) << text.error().message;
      ASSERT_TRUE(value) << value.error().message;
      EXPECT_EQ(*text, *c.rule);
      EXPECT_EQ(*value, *c.rule);
    } else {
      EXPECT_FALSE(text);
      EXPECT_FALSE(value);
      if (*c.error != '\0') {
        EXPECT_EQ(text_error<MockRule>(c.json), c.error);
      }
    }
  }
  // A pattern read from a case file: a plain line break in the pattern does not match the escaped
  // one of a request's JSON; the two characters backslash and n do.
  const std::string request = R"({"messages":[{"content":"a\nb","role":"user"}]})";
  const auto plain = record::from_text<MockRule>(R"({"when":{"Contains":"a\nb"},"reply":{"Text":"x"}})");
  const auto escaped = record::from_text<MockRule>(R"({"when":{"Contains":"a\\nb"},"reply":{"Text":"x"}})");
  ASSERT_TRUE(plain && escaped);
  EXPECT_FALSE(mock_condition_holds(plain->when, request, 1));
  EXPECT_TRUE(mock_condition_holds(escaped->when, request, 1));
}

}  // namespace
}  // namespace zelt::evaluation
