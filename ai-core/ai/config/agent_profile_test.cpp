// The custom agent profile on both roads and through every writer: four required texts, an
// optional `api_id` written only when present, and the positional form's length rule.
#include "ai/config/agent_profile.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

const AgentProfile kProfile{.id = "a1", .name = "A", .description = "d", .system_prompt = "p", .api_id = std::nullopt};

TEST(AgentProfile, ReadsWithoutApiIdInBothForms) {
  for (const char* text : {R"({"id": "a1", "name": "A", "description": "d", "system_prompt": "p"})",
                           R"({"id": "a1", "name": "A", "description": "d", "system_prompt": "p", "api_id": null})",
                           R"(["a1", "A", "d", "p"])", R"(["a1", "A", "d", "p", null])",
                           R"({"id": "a1", "name": "A", "description": "d", "system_prompt": "p", "tools": ["x"]})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_both<AgentProfile>(text), kProfile);
  }
  AgentProfile bound = kProfile;
  bound.api_id = "";
  EXPECT_EQ(read_both<AgentProfile>(R"(["a1", "A", "d", "p", ""])"), bound);
}

TEST(AgentProfile, ErrorsNameTheMissingKeyOrTheValue) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"id": "a1", "name": "A"})", "missing field `description`"},
      {R"({"id": "a1", "name": "A", "description": ""})", "missing field `system_prompt`"},
      {R"({"id": null, "name": "A", "description": "", "system_prompt": ""})", "invalid type: null, expected a string"},
      {R"({"id": "a", "name": "A", "description": "", "system_prompt": "", "api_id": 3})",
       "invalid type: integer `3`, expected a string"},
      {R"(["a", "A", "d"])", "invalid length 3, expected struct AgentProfile with 5 elements"},
      {"true", "invalid type: boolean `true`, expected struct AgentProfile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<AgentProfile>(c.text), c.error);
  }
}

TEST(AgentProfile, WritesApiIdOnlyWhenPresent) {
  AgentProfile p = kProfile;
  p.description = "";
  EXPECT_EQ(record::to_text_compact(p), R"({"id":"a1","name":"A","description":"","system_prompt":"p"})");
  expect_round_trips(p);
  p.api_id = "primary";
  p.system_prompt = "你是助手。\n\"规则\"";
  EXPECT_EQ(record::to_json(p)["api_id"], "primary");
  expect_round_trips(p);
}

}  // namespace
}  // namespace zelt::config
