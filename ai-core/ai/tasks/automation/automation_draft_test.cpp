#include "ai/tasks/automation/automation_draft.hpp"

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

  // The least array, a draft of a workflow in the one-key word form, and an unknown key.
  const AutomationDraft least = read_both<AutomationDraft>(R"(["d1",{"workflow":null},"T","a",null,1,2,"stale",null,[]])");
  EXPECT_EQ(least.kind, DraftKind::Workflow);
  EXPECT_EQ(least.status, DraftStatus::Stale);
  EXPECT_EQ(least.definition, nlohmann::json::array());
  EXPECT_EQ(least.validation, DraftValidation{});
  EXPECT_FALSE(least.approved_at || least.applied_at || least.applied_target_id || least.apply_error || least.reject_reason);
  const AutomationDraft noted =
      read_both<AutomationDraft>(draft_text("null", R"(,"notes":{"a":[1,{"b":null}]},"base":null,"approved_at":null)"));
  EXPECT_TRUE(noted.definition.is_null());
  EXPECT_FALSE(noted.base || noted.approved_at);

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
      {R"({"id":"d1","kind":"task","status":"Draft"})",
       "unknown variant `Draft`, expected one of `draft`, `approved`, `rejected`, `applied`, `stale`"},
      {draft_text("{}", R"(,"base":{"kind":"workflow","id":"w"})"), "missing field `hash`"},
      {R"({"id":"d1","kind":"task","title":"T","author_agent_id":"a","created_at":1.0})",
       "invalid type: floating point `1.0`, expected i64"},
      {draft_text("{}", R"(,"updated_at":null)"), "duplicate field `updated_at`"},
      {draft_text("{}") + R"( {"id":"d2"})", "trailing characters"},
      {draft_text("{}") + "\n[]", "trailing characters"},
      // The array form counts the optional members it passes: ten values are the least that read.
      {R"(["d1","task","T","a"])", "invalid length 5, expected struct AutomationDraft with 16 elements"},
      {R"(["d1","task","T","a",null,1,2,"draft"])", "invalid length 9, expected struct AutomationDraft with 16 elements"},
      {R"(["d1","task","T","a",null,1,2,"draft",null,{},{},null,null,null,null,null,1])", "trailing characters"},
      {R"("d1")", "invalid type: string \"d1\", expected struct AutomationDraft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<AutomationDraft>(c.text), c.message);
  }
}

TEST(AutomationDraft, TheDraftFileReadsBackUnchanged) {
  AutomationDraft draft = read_both<AutomationDraft>(draft_text(
      R"({"id":"wf","nodes":[{"id":"a","agent_id":"x","task":"t","depends_on":[[],{}]}],"schedule":null,"n":[1.5,-2,true]})"));
  draft.validation = DraftValidation{{ValidationIssue{IssueLevel::Info, "cron_missing", "schedule", "未设置定时", ""}}, 9};
  const std::string text = automation_draft_to_json(draft);
  EXPECT_EQ(automation_draft_from_json(text), draft);
  EXPECT_EQ(text, record::to_text_pretty(draft));
  EXPECT_NE(text.find("\"reject_reason\": null\n}"), std::string::npos);
  EXPECT_EQ(automation_draft_field_from_str(kDraftDefinitionKey), 9u);
  EXPECT_EQ(automation_draft_field_from_str("notes"), 16u);
}

TEST(DraftValidation, IssuesAndTheirLevels) {
  const struct {
    std::string text;
    std::string message;  // empty: reads
  } issues[] = {
      {R"({"level":"warning","code":"c","field":"f","message":"m"})", ""},
      {R"({"level":{"info":null},"code":"c","field":"f","message":"m"})", ""},
      {R"(["error","c","f","m"])", ""},
      {R"({"level":"warning","code":"c","field":"f","message":"m","fix":null})", "invalid type: null, expected a string"},
      {R"({"level":"Warning","code":"c","field":"f","message":"m"})",
       "unknown variant `Warning`, expected one of `error`, `warning`, `info`"},
      {R"({"level":"warn"})", "unknown variant `warn`, expected one of `error`, `warning`, `info`"},
      {R"({"level":2})", "expected value"},
      {R"(["error","c","f"])", "invalid length 3, expected struct ValidationIssue with 5 elements"},
  };
  for (const auto& c : issues) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<ValidationIssue>(c.text), c.message);
  }
  EXPECT_EQ(read_both<ValidationIssue>(issues[1].text).level, IssueLevel::Info);
  EXPECT_EQ(read_both<ValidationIssue>(issues[2].text).fix, "");

  const struct {
    std::string text;
    std::string message;
  } validations[] = {
      {"{}", ""},
      {"[]", ""},
      {"[[], 5]", ""},
      {R"({"checked_at":-1,"summary":"x"})", ""},
      {R"({"checked_at":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"checked_at":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"issues":null})", "invalid type: null, expected a sequence"},
      {R"({"checked_at":null})", "invalid type: null, expected i64"},
      {R"([[], 5, 6])", "trailing characters"},
      {R"({"issues":[["info","c","f","m"],["info","c","f","m"],{"level":"info","code":"c","field":"f"}]})",
       "missing field `message`"},
  };
  for (const auto& c : validations) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<DraftValidation>(c.text), c.message);
  }
  EXPECT_EQ(read_both<DraftValidation>("[[], 5]"), (DraftValidation{{}, 5}));
  EXPECT_EQ(read_both<DraftValidation>("{}"), DraftValidation{});
}

}  // namespace
}  // namespace zelt::tasks
