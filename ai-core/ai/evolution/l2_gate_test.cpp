// The L2 gate on the test binary's temporary data directory with the real configuration store and
// a scripted OpenAI-compatible model whose every reply carries its usage. The profile names a
// hosted address reached through the scripted server as the environment's proxy, so that the
// requests go out as to a hosted model (key header, system message of their own).
#include "ai/evolution/l2_gate.hpp"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/evolution/error_text_testing.hpp"
#include "ai/evolution/evolution_fixture_testing.hpp"
#include "ai/self_evolution/evolution_store.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::evolution {
namespace {

using nlohmann::json;
using self_evolution::Candidate;
using self_evolution::CandidateEdit;
using self_evolution::CandidateKind;
using self_evolution::CandidateStatus;
using testing::error_of;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kId = "20261229-120000-0123456789ab";
constexpr const char* kKey = "sk-l2-do-not-leak";
constexpr const char* kSoul = "你是一只谨慎的猫头鹰，回答前先想清楚。";

// Answers holding the keywords of the three built-in cases (in their order), and one holding none.
const std::vector<std::string> kHits = {"所有权决定谁释放值，借用让别处临时使用它。", "get 读取资源，post 提交数据。",
                                        "缓存命中指数据已在缓存里。"};
constexpr const char* kMiss = "我不知道。";

// One scripted call: the answer and its total tokens.
struct Reply {
  std::string text;
  unsigned tokens = 10;
};

class L2Gate : public testing::EvolutionFixture {
 protected:
  L2Gate() {
    ::setenv("http_proxy", model_.url().c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
  }
  ~L2Gate() override { ::unsetenv("http_proxy"); }
  void adjust(config::AiConfig& config) override {
    config.prompt_language = config::PromptLanguage::Zh;
    config::ApiProfile profile = config::new_api_profile("p1", "主档案");
    profile.base_url = "http://api.provider.test/v1";
    profile.api_key = kKey;
    profile.model = "gpt-4o-mini";
    profile.context_window_tokens = 131072;
    config.api_profiles = {profile};
    config.active_api_id = "p1";
    config.self_evolution.gate.l2_token_budget = 100000;
    config.self_evolution.gate.l2_score_epsilon_bps = 2;
  }
  // A waiting soul candidate for the assistant, stored as the store writes it.
  static Candidate soul_candidate(CandidateStatus status = CandidateStatus::Candidate) {
    Candidate c;
    c.id = kId;
    c.created_at = "2026-12-29 12:00:00";
    c.agent_id = "assistant";
    c.kind = CandidateKind::Soul;
    c.field = "soul";
    c.new_value = kSoul;
    c.snapshot_path = std::string("snapshots/") + kId + ".json";
    c.status = status;
    EXPECT_TRUE(self_evolution::save_candidate(c));
    return c;
  }
  void script(const std::vector<Reply>& replies) {
    for (const Reply& r : replies) model_.push(http::testing::completion_reply(r.text, r.tokens));
  }
  // One sample's calls, baseline then candidate per case: the baseline's and the candidate's answers.
  static std::vector<Reply> sample(const std::vector<std::string>& baseline, const std::vector<std::string>& trial,
                                   unsigned tokens = 10) {
    std::vector<Reply> out;
    for (std::size_t i = 0; i < baseline.size(); ++i) {
      out.push_back({baseline[i], tokens});
      out.push_back({trial[i], tokens});
    }
    return out;
  }
  void set_gate(std::uint32_t samples, std::uint64_t budget = 100000) {
    config_.self_evolution.gate.l2_samples = samples;
    config_.self_evolution.gate.l2_token_budget = budget;
    save();
  }
  static Candidate stored_candidate() { return *self_evolution::load_candidate(kId); }

  http::testing::ScriptedHttpServer model_;
};

TEST(L2Keywords, EveryKeywordInUnicodeLowerCase) {
  struct Case {
    const char* answer;
    std::vector<std::string> keywords;
    bool holds;
  } cases[] = {
      {"use get to read and post to write", {"GET", "POST"}, true},
      {"use GET to read", {"GET", "POST"}, false},
      {"ÉCOLE and Straße", {"école", "STRASSE"}, false},  // lower-casing folds nothing: ß is not ss
      {"ÉCOLE and STRAẞE", {"école", "straße"}, true},
      {"缓存命中", {"缓存", "命中"}, true},
      {"anything", {}, true},
      {"", {"x"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_has_keywords(c.answer, c.keywords), c.holds) << c.answer;
}

TEST(L2Cases, TheBuiltInListInEitherLanguage) {
  const auto zh = load_l2_cases(false);
  const auto en = load_l2_cases(true);
  ASSERT_EQ(zh.size(), 3u);
  ASSERT_EQ(en.size(), 3u);
  EXPECT_EQ(en[1], (L2SmokeCase{"l2-http-methods", "List three common HTTP methods and explain each in one sentence.",
                                {"GET", "POST"}}));
  EXPECT_EQ(en[2].keywords, (std::vector<std::string>{"cache", "hit"}));
  EXPECT_EQ(zh[0].keywords, (std::vector<std::string>{"所有权", "借用"}));
  EXPECT_EQ(zh[2].id, "l2-cache-hit");
  EXPECT_THAT(zh[2].prompt, HasSubstr("缓存命中"));
}

TEST_F(L2Gate, BothSidesAskEveryCaseWithTheirOwnPromptAndTheReportIsStored) {
  soul_candidate();
  script(sample(kHits, kHits, 40));
  const auto summary = run_gate_l2(kId);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(*summary, "✅ L2：baseline 1.000 / candidate 1.000 · 噪声带 0.000 · 1 samples × 3 cases · tokens 120 / 120");

  const auto requests = model_.requests();
  ASSERT_EQ(requests.size(), 6u);
  const auto cases = load_l2_cases(false);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const bool candidate_side = i % 2 == 1;
    EXPECT_EQ(requests[i].target, "http://api.provider.test/v1/chat/completions");
    EXPECT_EQ(requests[i].header("authorization").value_or(""), std::string("Bearer ") + kKey);
    const json body = json::parse(requests[i].body);
    ASSERT_EQ(body["messages"].size(), 2u) << body.dump();
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][1], (json{{"role", "user"}, {"content", cases[i / 2].prompt}}));
    EXPECT_EQ(body["messages"][0]["content"].get<std::string>().find(kSoul) != std::string::npos, candidate_side)
        << "request " << i;
    EXPECT_FALSE(body.contains("tools"));
  }

  const Candidate after = stored_candidate();
  EXPECT_EQ(after.status, CandidateStatus::Candidate);
  ASSERT_TRUE(after.l2);
  EXPECT_EQ(after.l2->samples, 1u);
  EXPECT_EQ(after.l2->cases, 3u);
  EXPECT_EQ(after.l2->cost_tokens, 240u);
  EXPECT_EQ(after.l2->passed, true);
  EXPECT_EQ(after.l2->reason, std::nullopt);
  EXPECT_FLOAT_EQ(after.l2->noise_band, 0.0002F);
  EXPECT_EQ(after.baseline_cost_tokens, 120u);
  EXPECT_EQ(after.candidate_cost_tokens, 120u);
  EXPECT_FLOAT_EQ(after.noise_band, 0.0002F);
  EXPECT_EQ(stored().agent_init.agents.count("assistant"), 0u) << "the configuration is never changed";

  const json entry = self_evolution::read_evolution_journal(1).at(0);
  EXPECT_EQ(entry["event"], "l2_passed");
  EXPECT_EQ(entry["cost_ok"], true);
  EXPECT_EQ(entry["reason"], nullptr);
  EXPECT_EQ(entry["baseline_tokens"], 120);
  EXPECT_EQ(entry["cases_failed"], json::array());
  const std::string candidate_file =
      zelt::testing::read_file(self_evolution::self_evolution_dir() / "candidates" / (std::string(kId) + ".json"));
  const std::string journal = zelt::testing::read_file(self_evolution::self_evolution_dir() / "journal.jsonl");
  EXPECT_THAT(candidate_file, ::testing::Not(HasSubstr(kKey)));
  EXPECT_THAT(journal, ::testing::Not(HasSubstr(kKey)));
}

TEST_F(L2Gate, SamplesAreHeldBetweenOneAndTen) {
  const struct {
    std::uint32_t configured;
    std::uint32_t run;
  } cases[] = {{0, 1}, {1, 1}, {25, 10}};
  for (const auto& c : cases) {
    soul_candidate();
    set_gate(c.configured);
    for (std::uint32_t s = 0; s < c.run; ++s) script(sample(kHits, kHits));
    const std::size_t before = model_.requests().size();
    const auto summary = run_gate_l2(kId);
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_THAT(*summary, HasSubstr(std::to_string(c.run) + " samples × 3 cases"));
    EXPECT_EQ(model_.requests().size() - before, 6u * c.run);
    EXPECT_EQ(stored_candidate().l2->samples, c.run);
    EXPECT_FLOAT_EQ(stored_candidate().l2->noise_band, 0.0002F) << "equal samples leave the band at ε";
  }
}

TEST_F(L2Gate, TheScoreAndTheCostDecide) {
  const std::vector<std::string> two_of_three = {kHits[0], kMiss, kHits[2]};
  const struct Case {
    const char* name;
    std::vector<Reply> replies;
    bool passed;
    std::string reason;
  } cases[] = {
      {"a candidate worse than the baseline by more than the band", sample(kHits, two_of_three), false,
       "分数低于基线 - 噪声带（baseline 1.000 / candidate 0.667 / δ 0.000）"},
      {"equal scores with one token more",
       {{kHits[0], 40}, {kHits[0], 40}, {kHits[1], 40}, {kHits[1], 40}, {kHits[2], 40}, {kHits[2], 41}},
       false,
       "token 成本上升未由分数增益买单（baseline 120 / candidate 121，Δscore +0.000）"},
      {"a gain that pays for 300 more tokens",
       {{kMiss, 333}, {kHits[0], 433}, {kHits[1], 333}, {kHits[1], 433}, {kHits[2], 334}, {kHits[2], 434}},
       true,
       ""},
      {"a gain that does not pay for 400 more tokens",
       {{kMiss, 333}, {kHits[0], 466}, {kHits[1], 333}, {kHits[1], 467}, {kHits[2], 334}, {kHits[2], 467}},
       false,
       "token 成本上升未由分数增益买单（baseline 1000 / candidate 1400，Δscore +0.333）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    soul_candidate();
    script(c.replies);
    const auto summary = run_gate_l2(kId);
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_THAT(*summary, StartsWith(c.passed ? "✅ L2：" : "❌ L2："));
    const Candidate after = stored_candidate();
    ASSERT_TRUE(after.l2);
    EXPECT_EQ(after.l2->passed, c.passed);
    EXPECT_EQ(after.l2->reason.value_or(""), c.reason);
    EXPECT_EQ(self_evolution::read_evolution_journal(1).at(0)["event"], c.passed ? "l2_passed" : "l2_failed");
  }
  // The score test failed in the first case while its cost was fine: the journal says both.
  const auto journal = self_evolution::read_evolution_journal(4);
  EXPECT_EQ(journal.back()["cost_ok"], true);
  EXPECT_EQ(journal.back()["cases_failed"], json::array({"l2-http-methods"}));
}

TEST_F(L2Gate, ACaseMissedInTwoSamplesIsListedOnceAndTheSpreadWidensTheBand) {
  soul_candidate();
  set_gate(2);
  script(sample(kHits, {kHits[0], kMiss, kHits[2]}));
  script(sample({kMiss, kHits[1], kHits[2]}, {kMiss, kMiss, kHits[2]}));
  ASSERT_TRUE(run_gate_l2(kId));
  const auto report = *stored_candidate().l2;
  EXPECT_EQ(report.cases_failed, (std::vector<std::string>{"l2-http-methods", "l2-rust-ownership"}));
  EXPECT_FLOAT_EQ(report.baseline_min, 2.0F / 3.0F);
  EXPECT_FLOAT_EQ(report.baseline_max, 1.0F);
  EXPECT_FLOAT_EQ(report.candidate_min, 1.0F / 3.0F);
  EXPECT_FLOAT_EQ(report.candidate_max, 2.0F / 3.0F);
  EXPECT_FLOAT_EQ(report.noise_band, 1.0F - 2.0F / 3.0F);
  EXPECT_FLOAT_EQ(report.baseline, 5.0F / 6.0F);
  EXPECT_FLOAT_EQ(report.candidate, 3.0F / 6.0F);
}

TEST_F(L2Gate, RefusalsComeBeforeAnyModelCallAndLeaveTheCandidateAlone) {
  const auto description = [] {
    Candidate c = soul_candidate();
    c.kind = CandidateKind::MultiEdit;
    c.field = "multi";
    c.edits = {CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 4, 6},
               CandidateEdit{"tool_desc", "lint", "description", "旧", "新"}};
    EXPECT_TRUE(self_evolution::save_candidate(c));
  };
  const struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"budget 0", [this] { set_gate(1, 0); },
       "L2 token 预算未配置（self_evolution.gate.l2_token_budget = 0）；先设预算再跑"},
      {"a rejected candidate", [] { soul_candidate(CandidateStatus::Rejected); },
       std::string("候选 ") + kId + " 当前状态为 Rejected，不能跑 L2"},
      {"a rolled back candidate", [] { soul_candidate(CandidateStatus::RolledBack); },
       std::string("候选 ") + kId + " 当前状态为 RolledBack，不能跑 L2"},
      {"a blank key", [this] { config_.api_profiles[0].api_key = "  "; save(); },
       "API 档案 `主档案` 缺少 api_key"},
      {"a tool description edit", description, "skill/tool 描述候选不支持 L2（L0-only + 人工确认）"},
      {"a soul value that is not text",
       [] {
         Candidate c = soul_candidate();
         c.new_value = 3;
         EXPECT_TRUE(self_evolution::save_candidate(c));
       },
       "人格候选值必须是字符串"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    soul_candidate();
    c.arrange();
    const std::string before =
        zelt::testing::read_file(self_evolution::self_evolution_dir() / "candidates" / (std::string(kId) + ".json"));
    EXPECT_EQ(error_of(run_gate_l2(kId)), c.error);
    EXPECT_EQ(zelt::testing::read_file(self_evolution::self_evolution_dir() / "candidates" / (std::string(kId) + ".json")),
              before);
  }
  EXPECT_TRUE(model_.requests().empty()) << "the model saw no request";
  EXPECT_EQ(error_of(run_gate_l2("no-such")), error_of(self_evolution::load_candidate("no-such")));
}

TEST_F(L2Gate, TheRunStopsAtTheFirstCallOverTheBudgetOrAtAFailedCall) {
  soul_candidate();
  set_gate(1, 50);
  script({{kHits[0], 60}});
  EXPECT_EQ(error_of(run_gate_l2(kId)), "L2 超出 token 预算（已用 60 > 50）");
  EXPECT_EQ(model_.requests().size(), 1u);

  set_gate(1, 45);
  script({{kHits[0], 20}, {kHits[0], 20}, {kHits[1], 20}});
  EXPECT_EQ(error_of(run_gate_l2(kId)), "L2 超出 token 预算（已用 60 > 45）");
  EXPECT_EQ(model_.requests().size(), 4u);

  set_gate(1);
  model_.push(http::testing::completion_reply(kHits[0]));
  model_.push(http::testing::ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
  EXPECT_THAT(error_of(run_gate_l2(kId)), StartsWith("L2 candidate 调用失败: "));
  EXPECT_FALSE(stored_candidate().l2) << "nothing is recorded of a run that broke off";
  EXPECT_TRUE(self_evolution::read_evolution_journal(10).empty()) << "nor journalled";
}

TEST_F(L2Gate, TheCandidateConfigurationIsACopyWithTheCandidateInEffect) {
  config::AiConfig config = stored();
  Candidate c = soul_candidate();
  c.kind = CandidateKind::Config;
  c.field = "memory.keep_recent_turns";
  c.new_value = 9;
  auto built = build_candidate_config(config, c);
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(built->memory.keep_recent_turns, 9u);
  EXPECT_EQ(config.memory.keep_recent_turns, 4u);

  c.kind = CandidateKind::Soul;
  c.field = "soul";
  c.new_value = kSoul;
  built = build_candidate_config(config, c);
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(built->agent_init.agents.at("assistant").soul, kSoul);
  EXPECT_TRUE(built->agent_init.agents.at("assistant").customized);

  c.kind = CandidateKind::ResetSoul;
  config.agent_init.agents["assistant"] = config::AgentSoulConfig{.customized = true, .soul = "自定义"};
  built = build_candidate_config(config, c);
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_FALSE(built->agent_init.agents.at("assistant").customized);
  EXPECT_NE(built->agent_init.agents.at("assistant").soul, "自定义");

  c.kind = CandidateKind::MultiEdit;
  c.edits = {CandidateEdit{"config", std::nullopt, "memory.keep_recent_turns", 4, 7},
             CandidateEdit{"config", std::nullopt, "memory.enabled", true, false}};
  built = build_candidate_config(config, c);
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(built->memory.keep_recent_turns, 7u);
  EXPECT_FALSE(built->memory.enabled);
  c.edits.push_back(CandidateEdit{"config", std::nullopt, "api_profiles", nullptr, json::array()});
  EXPECT_FALSE(build_candidate_config(config, c)) << "the allow-list holds for every edit";
}

}  // namespace
}  // namespace zelt::evolution
