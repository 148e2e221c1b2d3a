// Agent personas on both roads and through every writer: the required keys of both records, the
// one defaulted key, the capitalised tone words, the map of personas, and the positional form.
#include "ai/config/agent_init_config.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

constexpr const char* kSoul =
    R"({"customized": true, "display_name": "小助", "role_description": "r", "soul": "s", "operating_rules": "o",)"
    R"( "user_context": "u", "custom_instructions": "c", "tone": "Formal"})";

const AgentSoulConfig kSoulRecord{.customized = true,
                                  .display_name = "小助",
                                  .role_description = "r",
                                  .soul = "s",
                                  .operating_rules = "o",
                                  .user_context = "u",
                                  .custom_instructions = "c",
                                  .full_prompt_override = "",
                                  .tone = AgentTone::Formal};

// kSoul with `extra` members appended inside the object.
std::string soul_with(const std::string& extra) {
  std::string text = kSoul;
  text.insert(text.size() - 1, ", " + extra);
  return text;
}

TEST(AgentSoulConfig, ReadsWithAnEmptyOverrideWhenLeftOut) {
  EXPECT_EQ(read_both<AgentSoulConfig>(kSoul), kSoulRecord);
  EXPECT_EQ(read_both<AgentSoulConfig>(soul_with(R"("extra": {"a": [1]})")), kSoulRecord);
  AgentSoulConfig overridden = kSoulRecord;
  overridden.full_prompt_override = "整段提示";
  overridden.tone = AgentTone::Friendly;
  EXPECT_EQ(read_both<AgentSoulConfig>(R"([true, "小助", "r", "s", "o", "u", "c", "整段提示", {"Friendly": null}])"),
            overridden);
}

// Texts are kept as given (an override of blanks too), a tone may come as its one-key object, an
// unknown key such as `agent_id` is skipped, and the JSON value the self-configuration works on
// holds the nine keys in byte order of their names.
TEST(AgentSoulConfig, KeepsTextsAsGivenAndTakesTheToneObject) {
  AgentSoulConfig casual = kSoulRecord;
  casual.tone = AgentTone::Casual;
  casual.full_prompt_override = " \n\t ";
  EXPECT_EQ(read_both<AgentSoulConfig>(
                std::string(kSoul).replace(std::string(kSoul).find(R"("Formal")"), 8,
                                           R"({"Casual": null}, "full_prompt_override": " \n\t ", "agent_id": "a")")),
            casual);
  AgentSoulConfig empty{};
  EXPECT_EQ(read_both<AgentSoulConfig>(R"([false, "", "", "", "", "", "", "", "Balanced"])"), empty);
  EXPECT_EQ(record::to_json(kSoulRecord).dump(),
            R"({"custom_instructions":"c","customized":true,"display_name":"小助","full_prompt_override":"",)"
            R"("operating_rules":"o","role_description":"r","soul":"s","tone":"Formal","user_context":"u"})");
  EXPECT_EQ(record::to_text_compact(kSoulRecord),
            R"({"customized":true,"display_name":"小助","role_description":"r","soul":"s","operating_rules":"o",)"
            R"("user_context":"u","custom_instructions":"c","full_prompt_override":"","tone":"Formal"})");
}

TEST(AgentSoulConfig, ErrorsNameTheMissingKeyOrTheValue) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"{}", "missing field `customized`"},
      {R"({"customized": false, "display_name": "", "role_description": "", "soul": "", "operating_rules": "",)"
       R"( "user_context": "", "custom_instructions": ""})",
       "missing field `tone`"},
      {soul_with(R"("full_prompt_override": null)"), "invalid type: null, expected a string"},
      {std::string(kSoul).replace(std::string(kSoul).find("Formal"), 6, "calm"),
       "unknown variant `calm`, expected one of `Balanced`, `Formal`, `Casual`, `Technical`, `Friendly`"},
      {std::string(kSoul).replace(std::string(kSoul).find("Formal"), 6, "balanced"),
       "unknown variant `balanced`, expected one of `Balanced`, `Formal`, `Casual`, `Technical`, `Friendly`"},
      // Seven elements leave the override empty and then lack the tone, at position 8.
      {R"([true, "n", "r", "s", "o", "u", "c"])", "invalid length 8, expected struct AgentSoulConfig with 9 elements"},
      {R"([true, "n"])", "invalid length 2, expected struct AgentSoulConfig with 9 elements"},
      // Eight elements: the tone word is taken as the override, and the tone is still missing.
      {R"([true, "n", "r", "s", "o", "u", "c", "Casual"])",
       "invalid length 8, expected struct AgentSoulConfig with 9 elements"},
      {[] {
         std::string t = kSoul;
         return t.erase(t.find(R"("customized": true, )"), 20);
       }(),
       "missing field `customized`"},
      {std::string(kSoul).replace(std::string(kSoul).find(R"("s",)"), 3, "null"),
       "invalid type: null, expected a string"},
      {std::string(kSoul).replace(std::string(kSoul).find("true"), 4, "null"),
       "invalid type: null, expected a boolean"},
      {std::string(kSoul).replace(std::string(kSoul).find(R"("Formal")"), 8, R"({"Casual": 1})"),
       "invalid type: integer `1`, expected unit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<AgentSoulConfig>(c.text), c.error);
  }
  // A tone that is neither a word nor a one-key object is a syntax fault on the text road.
  for (const char* tone : {"2", "true", "null", R"(["Formal"])", R"({"Casual": null, "Formal": null})"}) {
    SCOPED_TRACE(tone);
    const auto read = testing::read_text<AgentSoulConfig>(
        std::string(kSoul).replace(std::string(kSoul).find(R"("Formal")"), 8, tone));
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.starts_with("expected value at line 1 column ")) << read.error().message;
  }
}

TEST(AgentInitConfig, ReadsTheContextAndThePersonaMap) {
  EXPECT_EQ(read_both<AgentInitConfig>(R"({"global_user_context": "", "agents": {}})"), AgentInitConfig{});
  const AgentInitConfig init = read_both<AgentInitConfig>(std::string(R"({"global_user_context": "我是开发者", "agents": {"coder": )") +
                                                          kSoul + R"(, "writer": [false, "w", "", "", "", "", "", "", "Casual"]}})");
  EXPECT_EQ(init.global_user_context, "我是开发者");
  ASSERT_EQ(init.agents.size(), 2u);
  EXPECT_EQ(init.agents.at("coder"), kSoulRecord);
  EXPECT_EQ(init.agents.at("writer").tone, AgentTone::Casual);
  EXPECT_EQ(read_both<AgentInitConfig>(R"(["ctx", {}])"), (AgentInitConfig{.global_user_context = "ctx", .agents = {}}));
}

TEST(AgentInitConfig, ErrorsNameTheMissingKeyOrTheValue) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"{}", "missing field `global_user_context`"},
      {R"({"global_user_context": ""})", "missing field `agents`"},
      {R"({"global_user_context": "", "agents": []})", "invalid type: sequence, expected a map"},
      {R"({"global_user_context": "", "agents": null})", "invalid type: null, expected a map"},
      {R"({"global_user_context": "", "agents": {"a": "persona"}})",
       "invalid type: string \"persona\", expected struct AgentSoulConfig"},
      {R"({"global_user_context": "", "agents": {"a": {"customized": true}}})", "missing field `display_name`"},
      {R"(["ctx"])", "invalid length 1, expected struct AgentInitConfig with 2 elements"},
      {"null", "invalid type: null, expected struct AgentInitConfig"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<AgentInitConfig>(c.text), c.error);
  }
}

TEST(AgentInitConfig, WritesEveryKeyAndRoundTrips) {
  EXPECT_EQ(record::to_text_compact(AgentInitConfig{}), R"({"global_user_context":"","agents":{}})");
  AgentInitConfig init{.global_user_context = "ctx", .agents = {}};
  init.agents["coder"] = kSoulRecord;
  AgentSoulConfig technical = kSoulRecord;
  technical.tone = AgentTone::Technical;
  technical.full_prompt_override = "全部";
  init.agents["审阅"] = technical;
  expect_round_trips(init);
  expect_round_trips(AgentInitConfig{});
  EXPECT_EQ(record::to_json(kSoulRecord).size(), 9u);
  EXPECT_EQ(record::to_json(kSoulRecord)["tone"], "Formal");
}

}  // namespace
}  // namespace zelt::config
