#include "ai/tasks/automation_draft.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ai/tasks/record_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;

const std::string kDraftKey = std::string("\"") + kDraftDefinitionKey + "\"";

// A draft object with the required keys (the definition `definition`) and `extra` before the
// closing brace.
std::string draft_text(const std::string& definition = R"({"name":"nightly"})", const std::string& extra = "") {
  return R"({"id":"d1","kind":"task","title":"T","author_agent_id":"agent","created_at":1,"updated_at":2,)"
         R"("status":"draft",)" +
         kDraftKey + ":" + definition + extra + "}";
}

TEST(AutomationDraft, TextInValueAndThePrettyFormOut) {
  const AutomationDraft fresh = read_both<AutomationDraft>(draft_text());
  EXPECT_FALSE(fresh.base || fresh.conversation_id || fresh.approved_at || fresh.apply_error);
  EXPECT_EQ(fresh.validation, DraftValidation{});
  EXPECT_EQ(fresh.definition, nlohmann::json::parse(R"({"name":"nightly"})"));
  EXPECT_EQ(record::to_text_pretty(fresh),
            "{\n  \"id\": \"d1\",\n  \"kind\": \"task\",\n  \"title\": \"T\",\n  \"author_agent_id\": \"agent\",\n"
            "  \"conversation_id\": null,\n  \"created_at\": 1,\n  \"updated_at\": 2,\n  \"status\": \"draft\",\n"
            "  \"base\": null,\n  " +
                kDraftKey +
                ": {\n    \"name\": \"nightly\"\n  },\n  \"validation\": {\n    \"issues\": [],\n    \"checked_at\": 0\n"
                "  },\n  \"approved_at\": null,\n  \"applied_at\": null,\n  \"applied_target_id\": null,\n"
                "  \"apply_error\": null,\n  \"reject_reason\": null\n}");
  testing::expect_round_trip(fresh);

  // Any JSON value is a definition, null and arrays included, and comes back unchanged.
  for (const std::string definition : {"null", "[1,\"two\",{\"x\":[]}]", "\"text\"", "3.5"}) {
    SCOPED_TRACE(definition);
    const auto d = read_both<AutomationDraft>(draft_text(definition));
    EXPECT_EQ(d.definition, nlohmann::json::parse(definition));
    EXPECT_NE(record::to_text_compact(d).find(kDraftKey + ":" + definition), std::string::npos);
  }

  const AutomationDraft full = read_both<AutomationDraft>(draft_text(
      "{}", R"(,"base":{"hash":"h","id":"task-9","kind":"workflow"},"conversation_id":"c",)"
            R"("validation":{"issues":[{"level":"warning","code":"cron","field":"schedule","message":"m"},)"
            R"(["error","id","id","taken","rename"]],"checked_at":5},"approved_at":3,"applied_at":4,)"
            R"("applied_target_id":"task-9","apply_error":null,"reject_reason":"no")"));
  ASSERT_TRUE(full.base);
  EXPECT_EQ(full.base->kind, DraftKind::Workflow);
  EXPECT_EQ(full.base->id, "task-9");
  ASSERT_EQ(full.validation.issues.size(), 2u);
  EXPECT_EQ(full.validation.issues[0].level, IssueLevel::Warning);
  EXPECT_EQ(full.validation.issues[0].fix, "") << "an issue without a fix";
  EXPECT_EQ(full.validation.issues[1].fix, "rename");
  EXPECT_EQ(full.validation.checked_at, 5);
  EXPECT_EQ(full.reject_reason, "no");
  EXPECT_NE(record::to_text_compact(full).find(R"("base":{"kind":"workflow","id":"task-9","hash":"h"})"), std::string::npos);
  EXPECT_EQ(record::to_json(full).dump().rfind(R"({"applied_at":4,"applied_target_id":"task-9","apply_error":null,)", 0), 0u);
  testing::expect_round_trip(full);

  // A validation without issues reads as an empty list.
  EXPECT_TRUE(read_both<DraftValidation>(R"({"checked_at":9})").issues.empty());
}

TEST(AutomationDraft, Refusals) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"id":"d1","kind":"task","title":"T","author_agent_id":"a","created_at":1,"updated_at":2,"status":"draft"})",
       "missing field `" + std::string(kDraftDefinitionKey) + "`"},
      {R"({"id":"d1","title":"T"})", "missing field `kind`"},
      {draft_text("{}", R"(,"status":"applied")"), "duplicate field `status`"},
      {draft_text("{}", R"(,"base":{"kind":"task","id":"x"})"), "missing field `hash`"},
      {draft_text("{}", R"(,"base":{"kind":"job","id":"x","hash":"h"})"), "unknown variant `job`, expected `workflow` or `task`"},
      {R"({"kind":"Task"})", "unknown variant `Task`, expected `workflow` or `task`"},
      {R"({"id":"d1","kind":"task","status":"done"})",
       "unknown variant `done`, expected one of `draft`, `approved`, `rejected`, `applied`, `stale`"},
      {draft_text("{}", R"(,"validation":{"issues":[{"level":"fatal","code":"c","field":"f","message":"m"}]})"),
       "unknown variant `fatal`, expected one of `error`, `warning`, `info`"},
      {draft_text("{}", R"(,"validation":{"issues":[{"level":"info","code":"c","message":"m"}]})"), "missing field `field`"},
      {draft_text("{}", R"(,"validation":null)"), "invalid type: null, expected struct DraftValidation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<AutomationDraft>(c.text), c.message);
  }
}

}  // namespace
}  // namespace zelt::tasks
