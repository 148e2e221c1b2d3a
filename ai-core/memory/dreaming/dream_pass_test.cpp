// One agent's dreaming pass against the real local store and conversation files of the test's data
// directory: the dedupe keys, the themes, the score formula, the four Light sources with their
// edges, the Deep decisions under each setting, and a remote store whose memory API refuses.
#include "memory/dreaming/dream_pass.hpp"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "ai/secret_guard/secret_registration.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/text_truncate.hpp"
#include "memory/dreaming/dreaming_testing.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/write_count.hpp"

namespace zelt::memory {
namespace {

using config::PromptLanguage;

DreamCandidate dream_pass_candidate(std::string text, std::string kind = "worklog") {
  return {std::move(text), "", std::move(kind), "a", 0};
}

TEST(DreamCandidateKeyTest, DuplicatesAndShortKeysAreDropped) {
  EXPECT_EQ(dream_candidate_key("  Fix The LOGIN Bug \n"), "fix the login bug");
  EXPECT_EQ(dream_candidate_key(std::string(250, 'A')), std::string(200, 'a'));
  EXPECT_EQ(dream_candidate_key(" ÄÖ 记忆 "), "äö 记忆");

  const struct {
    const char* name;
    std::vector<std::string> texts;
    std::size_t kept;
  } cases[] = {
      {"case and blanks", {"Fix the login bug", "  fix the LOGIN bug  "}, 1},
      {"first 200 characters agree", {std::string(200, 'x') + "a", std::string(200, 'x') + "b"}, 1},
      {"a 7-byte key", {"ok done"}, 0},
      {"an 8-byte key", {"ok done!"}, 1},
      {"blank", {"      \n\t      "}, 0},
      {"different texts", {"deploy the api", "deploy the app"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DreamCandidate> kept;
    std::unordered_set<std::string> seen;
    std::size_t accepted = 0;
    for (const std::string& text : c.texts) accepted += push_dream_candidate(kept, seen, dream_pass_candidate(text));
    EXPECT_EQ(kept.size(), c.kept);
    EXPECT_EQ(accepted, c.kept);
  }
}

TEST(DreamThemeTest, KindsFirstThenTheKeywordTable) {
  const struct {
    const char* kind;
    const char* text;
    const char* en;
    const char* zh;
  } cases[] = {
      {"note:lesson", "x", "note·lesson", "笔记·lesson"},
      {"transcript:Chat", "x", "Conversation summary", "会话摘要"},
      {"worklog", "fix a bug", "Work log", "工作日记"},
      {"rolling_summary", "x", "Rolling summary", "滚动摘要"},
      {"other", "Deploy the new API", "API", "API"},
      {"other", "ERROR in memory", "Memory", "记忆"},
      {"other", "a Fixture", "Bug fixes", "缺陷修复"},
      {"other", "the agent deploys", "Agent", "Agent"},
      {"other", "nothing here", "General", "综合"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dream_theme(dream_pass_candidate(c.text, c.kind), PromptLanguage::En), c.en);
    EXPECT_EQ(dream_theme(dream_pass_candidate(c.text, c.kind), PromptLanguage::Zh), c.zh);
  }
}

TEST(DreamDeepScoreTest, TheThreeTermsOfTheFormula) {
  const struct {
    const char* name;
    std::size_t items;
    std::uint32_t recall, min_recall;
    std::int64_t age;
    double score;
  } cases[] = {
      {"five items, two recalls, now", 5, 2, 2, 0, 0.775},
      {"the same a day old", 5, 2, 2, 86'400, 0.6},
      {"four recalls: the middle term is 0.45", 5, 4, 2, 86'400, 0.2 + 0.45 + 0.175},
      {"one item a day old", 1, 2, 2, 86'400, 0.44},
      {"no recall needed", 1, 0, 0, 86'400, 0.04 + 0.45 + 0.175},
      {"never above one", 50, 100, 1, 0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(dream_deep_score(c.items, c.recall, c.min_recall, c.age), c.score, 1e-12);
  }
  EXPECT_LT(dream_deep_score(1, 2, 2, 86'400), config::DreamingSettings{}.deep_score_threshold);
}

class DreamPassTest : public testing::DreamingFixture {
 protected:
  Result<DreamAgentResult> pass(const config::DreamingSettings& settings, std::int64_t offset = 0) {
    return dream_agent_pass(settings, PromptLanguage::En, 500, agent_, clock(offset));
  }
  std::vector<std::string> kinds(const DreamAgentResult& r) const {
    std::vector<std::string> out;
    for (const auto& c : r.candidates) out.push_back(c.kind);
    return out;
  }
};

TEST_F(DreamPassTest, LightGathersTheFourSourcesWithTheirEdges) {
  const MemoryBackend b = backend();
  ASSERT_TRUE(memory_add_worklog(b, agent_, "p1", 1, 3, "older work on the parser"));
  ASSERT_TRUE(memory_add_worklog(b, agent_, "p2", 4, 6, "newer work on the lexer"));
  ASSERT_TRUE(memory_add_note_general(b, "lesson", "Weak lesson about retries", "retry detail", agent_, 0.4));
  ASSERT_TRUE(memory_add_note_general(b, "lesson", "  weak LESSON about retries ", "same key", agent_, 0.3));
  ASSERT_TRUE(memory_add_note_general(b, "fact", "Strong fact is not weak", "", agent_, 0.6));
  ASSERT_TRUE(memory_add_note(b, "fact", "Project scoped weak note", "", agent_, 0.2, std::string("/p"), "Project"));
  ASSERT_TRUE(memory_add_note_general(b, "fact", "Other agent note here", "", agent_ + "-other", 0.2));

  const std::string talk(120, 'w');
  add_conversation("dream-conv-a", "Plain chat", now_ - 100, {dreaming_message("user", "please " + talk)},
                   std::string(45, 'r'));
  add_conversation("dream-conv-b", "Task run", now_ - 50,
                   {dreaming_message("user", "【定时任务 · 无人值守】 run the digest " + talk)},
                   "rolling summary of the unattended run, long enough");
  // A rolling summary of 39 bytes and a transcript summary of exactly 59 characters ("[user] "
  // and 52 more) are both too short.
  add_conversation("dream-conv-c", "Short", now_ - 10, {dreaming_message("user", std::string(52, 's'))},
                   "  " + std::string(39, 'q') + "  ");
  add_conversation("dream-conv-d", "Old", now_ - 8 * 86'400, {dreaming_message("user", "old " + talk)},
                   std::string(80, 'o'));

  const auto result = pass(config::DreamingSettings{});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(kinds(*result), (std::vector<std::string>{"worklog", "worklog", "note:lesson", "rolling_summary",
                                                      "rolling_summary", "transcript:Plain chat"}));
  const auto& c = result->candidates;
  EXPECT_EQ(c[0].text, "newer work on the lexer");
  EXPECT_EQ(c[0].label, "worklog turn 4-6 project=p2");
  // The two lessons share one key (which one is kept depends on their order within one second).
  EXPECT_EQ(dream_candidate_key(c[2].text), "weak lesson about retries");
  // Never accessed: the note counts as touched at the cutoff.
  EXPECT_EQ(c[2].time, now_ - 7 * 86'400);
  EXPECT_EQ(c[3].text, "rolling summary of the unattended run, long enough");
  EXPECT_EQ(c[3].label, "rolling_summary · conv Task run");
  EXPECT_EQ(c[3].time, now_ - 50);
  EXPECT_EQ(c[4].text, std::string(45, 'r'));
  EXPECT_EQ(c[5].label, "[user] please " + talk);
  EXPECT_EQ(c[5].text, base::prefix_chars(c[5].label, 200));
  EXPECT_EQ(result->counts.light, 6u);
  EXPECT_EQ(result->counts.transcripts, 1u);
  EXPECT_EQ(result->counts.rem, 4u);
  EXPECT_EQ(result->clusters.front().theme, "Work log");
  EXPECT_EQ(result->clusters.front().items.size(), 2u);

  // Without transcripts, and eight days later: the notes fall before the cutoff and so do the
  // conversations; the work log has no age limit.
  config::DreamingSettings no_transcripts;
  no_transcripts.ingest_transcripts = false;
  const auto later = pass(no_transcripts, 8 * 86'400);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_EQ(kinds(*later), (std::vector<std::string>{"worklog", "worklog"}));
  const auto again = pass(no_transcripts);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->counts.transcripts, 0u);
  EXPECT_EQ(again->counts.light, 5u);
}

TEST_F(DreamPassTest, DeepStagesPromotesOrFiltersEachCluster) {
  const struct {
    const char* name;
    const char* wording;
    std::uint32_t recalls;
    std::function<void(config::DreamingSettings&)> change;
    DreamingSummary counts;
    const char* line_start;
  } cases[] = {
      {"promoted to a note", "refactor", 2, [](auto&) {}, {.deep = 1}, "- [promoted → note#"},
      {"staged", "refactor", 2, [](auto& s) { s.require_confirm_deep = true; }, {.staged = 1}, "- [staging] Work log · score=0.7"},
      {"promoted to knowledge", "refactor", 2, [](auto& s) { s.promote_to_knowledge = true; }, {.deep = 1},
       "- [promoted → knowledge#"},
      {"task wording blocks knowledge", "定时任务 report", 2, [](auto& s) { s.promote_to_knowledge = true; },
       {.skipped_task = 1}, nullptr},
      {"task wording does not block a note", "定时任务 report", 2, [](auto&) {}, {.deep = 1}, "- [promoted → note#"},
      {"too few recalls", "refactor", 1, [](auto&) {}, {.below_recall = 1}, nullptr},
      {"no recall needed", "refactor", 0, [](auto& s) { s.min_recall_count = 0; }, {.deep = 1}, "- [promoted → note#"},
      {"under the threshold", "refactor", 2, [](auto& s) { s.deep_score_threshold = 0.9; }, {.below_score = 1},
       nullptr},
  };
  const MemoryBackend b = backend();
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agent_ = fmt::format("dream-deep-{}-{}", now_, row++);
    // One cluster of five work-log rows; the longest text is the title.
    for (int i = 0; i < 5; ++i)
      ASSERT_TRUE(memory_add_worklog(b, agent_, "p", i, i, fmt::format("{} {} step {}{}", c.wording, agent_, i,
                                                                        i == 2 ? " (the longest)" : "")));
    const std::string title = fmt::format("{} {} step 2 (the longest)", c.wording, agent_);
    for (std::uint32_t i = 0; i < c.recalls; ++i) ASSERT_TRUE(memory_record_recall(b, title, "test", agent_));
    config::DreamingSettings settings;
    c.change(settings);
    const std::uint64_t writes = memory_write_count();

    const auto result = pass(settings);
    ASSERT_TRUE(result) << result.error().message;
    DreamingSummary expected = c.counts;
    expected.light = 5;
    expected.rem = 1;
    expected.clusters = 1;
    EXPECT_EQ(result->counts, expected);
    ASSERT_EQ(result->report_lines.size(), c.line_start ? 1u : 0u);
    if (c.line_start) {
      EXPECT_TRUE(result->report_lines[0].starts_with(c.line_start)) << result->report_lines[0];
      EXPECT_TRUE(result->report_lines[0].ends_with(" · " + title)) << result->report_lines[0];
    }
    EXPECT_EQ(memory_write_count() - writes, expected.deep);

    const auto facts = memory_notes_by_type(b, "fact", agent_, 10, std::nullopt);
    ASSERT_TRUE(facts);
    const auto staged = memory_pending_dream_staging(b, 1000);
    ASSERT_TRUE(staged);
    const auto mine = std::count_if(staged->begin(), staged->end(), [&](const auto& s) { return s.agent_id == agent_; });
    EXPECT_EQ(static_cast<std::uint64_t>(mine), expected.staged);
    const bool to_knowledge = settings.promote_to_knowledge;
    EXPECT_EQ(facts->size(), to_knowledge ? 0u : expected.deep);
    if (!facts->empty()) {
      EXPECT_EQ(facts->front().summary, title);
      EXPECT_DOUBLE_EQ(facts->front().importance, 0.75);
      EXPECT_NE(facts->front().detail.find("\n---\n"), std::string::npos);
    }
    if (to_knowledge && expected.deep == 1) {
      const auto found = memory_top_knowledge_all(b, 1000);
      ASSERT_TRUE(found);
      EXPECT_EQ(std::count_if(found->begin(), found->end(), [&](const auto& k) { return k.summary == title; }), 1);
    }
    if (expected.deep + expected.staged == 1) {
      const auto promotions = memory_list_dream_promotions(b, 5);
      ASSERT_TRUE(promotions);
      const bool recorded = !promotions->empty() && promotions->front().agent_id == agent_;
      EXPECT_EQ(recorded, expected.deep == 1);
    }
  }
}

// The pass reads conversations as the conversation store wrote them, masked, so a secret of the
// vault never reaches a candidate or what a promotion writes.
TEST_F(DreamPassTest, ASecretTheConversationStoreMaskedNeverReachesTheStore) {
  const std::string secret = "hunter2-Dream-Pass-Secret";
  secret_guard::vault_register_secret(secret, "manual", "manual", "", "", "");
  add_conversation("dream-conv-secret", "Secret chat", now_ - 10,
                   {dreaming_message("user", "deploy the service with the password " + secret +
                                                 " and tell me when the rollout is done")},
                   "");
  config::DreamingSettings settings;
  settings.min_recall_count = 0;
  const auto result = pass(settings);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->counts.transcripts, 1u);
  EXPECT_EQ(result->counts.deep, 1u);
  for (const DreamCandidate& c : result->candidates) {
    EXPECT_EQ(c.text.find(secret), std::string::npos) << c.text;
    EXPECT_EQ(c.label.find(secret), std::string::npos) << c.label;
  }
  const auto facts = memory_notes_by_type(backend(), "fact", agent_, 10, std::nullopt);
  ASSERT_TRUE(facts);
  ASSERT_EQ(facts->size(), 1u);
  EXPECT_EQ(facts->front().detail.find(secret), std::string::npos) << facts->front().detail;
  EXPECT_NE(facts->front().detail.find("deploy the service with the password "), std::string::npos);
}

// A store that is another server's memory API: the knowledge cap is not asked for, and the API's
// refusals end the pass with the client's text.
TEST_F(DreamPassTest, ARemoteStoreSkipsTheCapAndPassesItsRefusalsOn) {
  http::testing::ScriptedHttpServer memory_api;
  config_.memory.store_backend = config::MemoryStoreBackend::ZeltAgent;
  config_.memory.remote_base_url = memory_api.url();
  config_.memory.remote_admin_token = "tok";
  save();
  const MemoryBackend remote = backend();
  memory_api.push(http::testing::ScriptedResponse::json(200, R"({"ok":true,"id":41})"));
  memory_api.push(http::testing::ScriptedResponse::json(200, R"({"ok":true,"id":7})"));
  const auto target = promote_dream_cluster(remote, 3.0, true, 0, agent_, "title", "content", 0.8, "Deep");
  ASSERT_TRUE(target) << target.error().message;
  EXPECT_EQ(*target, "knowledge#41");
  const auto requests = memory_api.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/memory/knowledge");
  EXPECT_NE(requests[0].body.find(R"("importance":1.0)"), std::string::npos) << requests[0].body;
  EXPECT_EQ(requests[1].target, "/api/memory/dreaming/promotions");

  memory_api.push(http::testing::ScriptedResponse::json(500, R"({"ok":false,"error":"disk full"})"));
  const auto refused = pass(config::DreamingSettings{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "记忆 API HTTP 500 Internal Server Error: disk full");
}

}  // namespace
}  // namespace zelt::memory
