#include "ai/session/intent_reply.hpp"

#include <gtest/gtest.h>

#include "base/testing/record_reads.hpp"

namespace zelt::session {
namespace {

TEST(IntentReply, TheRecordInBothForms) {
  const struct {
    const char* text;
    std::optional<LlmIntentJson> read;
    const char* error;
  } cases[] = {
      {R"({"primary_intent":"resume_work"})", LlmIntentJson{"resume_work", 0.0f, std::nullopt}, ""},
      {R"({"primary_intent":"general","confidence":1})", LlmIntentJson{"general", 1.0f, std::nullopt}, ""},
      {R"({"primary_intent":"g","confidence":0.5,"secondary_intent":null})", LlmIntentJson{"g", 0.5f, std::nullopt}, ""},
      {R"({"primary_intent":"g","secondary_intent":"pause_work","x":[1]})", LlmIntentJson{"g", 0.0f, "pause_work"}, ""},
      {R"(["x"])", LlmIntentJson{"x", 0.0f, std::nullopt}, ""},
      {R"(["x",0.25,"y"])", LlmIntentJson{"x", 0.25f, "y"}, ""},
      {"[]", std::nullopt, "invalid length 0, expected struct LlmIntentJson with 3 elements at line 1 column 2"},
      {"{}", std::nullopt, "missing field `primary_intent` at line 1 column 2"},
      {R"({"primary_intent":"g","confidence":"0.9"})", std::nullopt,
       "invalid type: string \"0.9\", expected f32 at line 1 column 40"},
      {R"({"primary_intent":"g","confidence":null})", std::nullopt, "invalid type: null, expected f32 at line 1 column 39"},
      {R"({"primary_intent":"g"} and more)", std::nullopt, "trailing characters at line 1 column 24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelt::testing::expect_read_or_refusal(llm_intent_json_from_json(c.text), c.read, c.error);
  }
}

TEST(IntentReply, TheReplyFromItsFirstBraceToTheEnd) {
  const struct {
    const char* reply;
    std::optional<std::string> intent;
  } cases[] = {
      {R"(  {"primary_intent":"pause_work","confidence":0.9}  )", "pause_work"},
      {"Sure: {\"primary_intent\":\"general\"}```", "general"},
      {"```json\n{\"primary_intent\":\"general\"}\n```", "general"},
      {R"({"primary_intent":"general"} because it is chat)", std::nullopt},
      {R"(["consultation"])", "consultation"},
      {"no json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const auto read = read_llm_intent_reply(c.reply);
    EXPECT_EQ(read ? std::optional<std::string>(read->primary_intent) : std::nullopt, c.intent);
  }
}

}  // namespace
}  // namespace zelt::session
