// The dreaming sweep against the real local store of the test's data directory, with the clock
// and the local time zone injected: the gates, the due test, the agent set, the report and its
// limits, the status text, the manual promotion, and the automatic start with its monotonic clock
// and its thread start in the test's hands.
#include "memory/dreaming/dreaming.hpp"

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/file_text.hpp"
#include "memory/dreaming/dreaming_start.hpp"
#include "memory/dreaming/dreaming_testing.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {
namespace {

using config::PromptLanguage;

std::size_t dreaming_count_lines_starting(std::string_view text, std::string_view prefix) {
  std::size_t n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.starts_with(prefix)) ++n;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return n;
}

constexpr const char* kDreamingEmptyResult =
    "light=0 rem=0 deep=0 staged=0 | Deep 过滤：clusters=0 below_recall=0 below_score=0 skipped_task=0 staged=0 "
    "promoted=0";

class DreamingTest : public testing::DreamingFixture {
 protected:
  void TearDown() override { tasks::set_server_local_zone(std::nullopt); }
  std::string meta(std::string_view key) {
    auto value = memory_get_meta(backend(), key);
    EXPECT_TRUE(value);
    return value && *value ? **value : "(none)";
  }
};

TEST_F(DreamingTest, TheGatesInTheirOrder) {
  const struct {
    const char* name;
    bool memory, dreaming, force;
    PromptLanguage language;
    const char* error;
  } cases[] = {
      {"memory off, forced", false, false, true, PromptLanguage::Zh, "记忆库未启用"},
      {"memory off, English", false, true, true, PromptLanguage::En, "Memory is not enabled"},
      {"dreaming off", true, false, false, PromptLanguage::Zh, "梦境扫掠未启用（memory.dreaming.enabled=false）"},
      {"dreaming off, English", true, false, false, PromptLanguage::En,
       "Dreaming sweep is not enabled (memory.dreaming.enabled=false)"},
      {"not due yet", true, true, false, PromptLanguage::Zh, "尚未到达下次梦境扫掠时间"},
      {"not due yet, English", true, true, false, PromptLanguage::En, "The next dreaming sweep is not due yet"},
  };
  ASSERT_TRUE(memory_set_meta(backend(), kDreamingLastRunKey, std::to_string(now_)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::AiConfig config = config_;
    config.memory.enabled = c.memory;
    config.memory.dreaming.enabled = c.dreaming;
    config.memory.dreaming.frequency = "0 3 * * *";
    config.prompt_language = c.language;
    const auto swept = run_dreaming_sweep(config, c.force, clock());
    ASSERT_FALSE(swept);
    EXPECT_EQ(swept.error().message, c.error);
    EXPECT_FALSE(std::filesystem::exists(dreams_md_path()));
  }
  EXPECT_EQ(meta(kDreamingLastRunKey), std::to_string(now_));
}

TEST_F(DreamingTest, AForcedSweepWithNothingToConsolidateWritesTheEmptyReport) {
  for (const PromptLanguage language : {PromptLanguage::Zh, PromptLanguage::En}) {
    SCOPED_TRACE(language == PromptLanguage::En ? "en" : "zh");
    ASSERT_TRUE(memory_set_meta(backend(), kDreamingLastResultKey, "old"));
    config::AiConfig config = config_;
    config.prompt_language = language;
    ASSERT_FALSE(config.memory.dreaming.enabled);
    const auto swept = run_dreaming_sweep(config, true, clock(60));
    ASSERT_TRUE(swept) << swept.error().message;
    EXPECT_EQ(*swept, DreamingSummary{});
    const std::string at =
        base::local_time_text(std::chrono::system_clock::time_point(std::chrono::seconds(now_ + 60)), "%Y-%m-%d %H:%M");
    EXPECT_EQ(zelt::testing::read_file(dreams_md_path()),
              language == PromptLanguage::En
                  ? "# DREAMS.md\n\n_dreaming sweep @ " + at +
                        "_\n\n## Light\n\n_(no candidates)_\n\n## REM\n\n_(no theme clusters)_\n\n## Deep\n\n"
                        "_(no promotions this round)_\n"
                  : "# DREAMS.md\n\n_梦境扫掠 @ " + at +
                        "_\n\n## Light\n\n_（无候选）_\n\n## REM\n\n_（无主题聚类）_\n\n## Deep\n\n_（本轮无晋升）_\n");
    EXPECT_EQ(meta(kDreamingLastRunKey), std::to_string(now_ + 60));
    EXPECT_EQ(meta(kDreamingLastResultKey), kDreamingEmptyResult);
  }
  // No temporary file is left beside the report.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dreams_md_path().parent_path()))
    files += entry.path().filename().string().find("DREAMS") != std::string::npos ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST_F(DreamingTest, TheSweepAddsThePassesAndReportsTheirWork) {
  const MemoryBackend b = backend();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(memory_add_worklog(b, agent_, "p", i, i, fmt::format("work of {} number {}", agent_, i)));
  // Equally long texts: the title is the later one in Light order, the oldest row.
  ASSERT_TRUE(memory_record_recall(b, fmt::format("work of {} number 0", agent_), "test", agent_));
  config::AiConfig config = config_;
  config.memory.dreaming.min_recall_count = 1;
  config.memory.dreaming.require_confirm_deep = true;
  const auto swept = run_dreaming_sweep(config, true, clock());
  ASSERT_TRUE(swept) << swept.error().message;
  EXPECT_EQ(*swept, (DreamingSummary{.light = 3, .rem = 1, .staged = 1, .clusters = 1}));
  const std::string report = zelt::testing::read_file(dreams_md_path());
  EXPECT_NE(report.find(fmt::format("1. [worklog] work of {} number 2 · {}\n", agent_, agent_)), std::string::npos)
      << report;
  EXPECT_NE(report.find("### 工作日记（3 条）\n"), std::string::npos) << report;
  EXPECT_EQ(dreaming_count_lines_starting(report, "- [staging] 工作日记 · score="), 1u) << report;
  EXPECT_EQ(meta(kDreamingLastResultKey),
            "light=3 rem=1 deep=0 staged=1 | Deep 过滤：clusters=1 below_recall=0 below_score=0 skipped_task=0 "
            "staged=1 promoted=0");
}

TEST_F(DreamingTest, TheDueTestReadsTheLastRunAndTheScheduleInLocalTime) {
  tasks::set_server_local_zone("Asia/Shanghai");
  // 2026-03-09 03:00 and 2026-03-10 03:00 in Shanghai.
  constexpr std::int64_t kYesterdayThree = 1'772'996'400;
  constexpr std::int64_t kTodayThree = 1'773'082'800;
  const struct {
    const char* name;
    const char* last_run;
    const char* frequency;
    std::int64_t now;
    bool due;
  } cases[] = {
      {"a minute before three", "1772996400", "0 3 * * *", kTodayThree - 60, false},
      {"a second before three", "1772996400", "0 3 * * *", kTodayThree - 1, false},
      {"at three", "1772996400", "0 3 * * *", kTodayThree, true},
      {"signed last run", "+1772996400", "0 3 * * *", kTodayThree - 1, false},
      {"six fields as written", "1772996400", "0 0 3 * * *", kTodayThree, true},
      {"no number: never swept", "yesterday", "0 3 * * *", kYesterdayThree, true},
      {"empty: never swept", "", "0 3 * * *", kYesterdayThree, true},
      {"a sign alone", "+", "0 3 * * *", kYesterdayThree, true},
      {"blank schedule", "0", "   ", kTodayThree, false},
      {"unusable schedule", "0", "every night", kTodayThree, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(memory_set_meta(backend(), kDreamingLastRunKey, c.last_run));
    config::AiConfig config = config_;
    config.memory.dreaming.frequency = c.frequency;
    const auto due = dreaming_sweep_due(config, [t = c.now] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(t));
    });
    ASSERT_TRUE(due) << due.error().message;
    EXPECT_EQ(*due, c.due);
  }
}

TEST(DreamingAgentsTest, TheAgentSet) {
  const std::vector<std::string> builtins(agents::kBuiltinAgentIds.begin(), agents::kBuiltinAgentIds.end());
  std::vector<std::string> all_hidden(builtins);
  std::vector<std::string> but_assistant(builtins.begin() + 1, builtins.end());
  const auto custom = [](std::vector<std::string> ids) {
    std::vector<config::AgentProfile> out;
    for (auto& id : ids) {
      config::AgentProfile p;
      p.id = std::move(id);
      out.push_back(std::move(p));
    }
    return out;
  };
  const struct {
    const char* name;
    bool fan_out;
    std::vector<std::string> hidden;
    std::vector<config::AgentProfile> custom;
    std::vector<std::string> agents;
  } cases[] = {
      {"every built-in one", true, {}, {}, builtins},
      {"all hidden and no custom one", true, all_hidden, {}, builtins},
      {"all hidden and one custom", true, all_hidden, custom({"mine"}), {"mine"}},
      {"a custom one with a built-in id", true, {"assistant"}, custom({"scout", "x", "x"}), [&] {
         auto ids = but_assistant;
         ids.push_back("x");
         return ids;
       }()},
      {"no fan-out", false, {}, custom({"mine"}), {"assistant"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::AiConfig config = config::default_ai_config();
    config.memory.dreaming.fan_out_all_agents = c.fan_out;
    config.hidden_builtin_agent_ids = c.hidden;
    config.custom_agents = c.custom;
    EXPECT_EQ(dreaming_agent_ids(config), c.agents);
  }
}

TEST(DreamingReportTest, TheListsAreCappedButTheDeepSectionIsWhole) {
  DreamAgentResult sweep;
  for (int i = 0; i < 45; ++i) sweep.candidates.push_back({fmt::format("candidate {}", i), "", "worklog", "a", 0});
  sweep.candidates[0].text = std::string(130, 'x');
  for (int i = 0; i < 22; ++i) {
    DreamCluster cluster{fmt::format("theme {}", i), {}};
    for (int j = 0; j < 7; ++j) cluster.items.push_back({fmt::format("item {}-{}", i, j), "", "worklog", "a", 0});
    sweep.clusters.push_back(std::move(cluster));
  }
  sweep.clusters[0].items[0].text = std::string(100, 'y');
  sweep.clusters[0].items[1].text = std::string(101, 'z');
  for (int i = 0; i < 30; ++i) sweep.report_lines.push_back(fmt::format("- [staging] line {}", i));

  const std::string report = render_dreams_md(sweep, PromptLanguage::En, "2026-03-10 03:00");
  EXPECT_TRUE(report.starts_with("# DREAMS.md\n\n_dreaming sweep @ 2026-03-10 03:00_\n\n## Light\n\n1. [worklog] " +
                                 std::string(120, 'x') + "… · a\n2. [worklog] candidate 1 · a\n"));
  EXPECT_NE(report.find("40. [worklog] candidate 39 · a\n\n## REM\n\n### theme 0 (7 items)\n- " + std::string(100, 'y') +
                        "\n- " + std::string(100, 'z') + "…\n"),
            std::string::npos);
  EXPECT_EQ(report.find("41. "), std::string::npos);
  EXPECT_EQ(dreaming_count_lines_starting(report, "### "), 20u);
  EXPECT_EQ(dreaming_count_lines_starting(report, "- item "), 20u * 5 - 2);
  EXPECT_EQ(dreaming_count_lines_starting(report, "- [staging] line "), 30u);
  EXPECT_TRUE(report.ends_with("- [staging] line 29\n"));
  EXPECT_NE(render_dreams_md(sweep, PromptLanguage::Zh, "t").find("### theme 1（7 条）\n"), std::string::npos);
}

TEST_F(DreamingTest, TheStatusTextInBothLanguages) {
  const MemoryBackend b = backend();
  ASSERT_TRUE(memory_set_meta(b, kDreamingLastRunKey, "1773082800"));
  ASSERT_TRUE(memory_set_meta(b, kDreamingLastResultKey, kDreamingEmptyResult));
  ASSERT_TRUE(memory_stage_dream(b, agent_, "s", "d", 0.6));
  ASSERT_TRUE(memory_stage_dream(b, agent_, "s", "d", 0.7));
  config::AiConfig config = config_;
  config.prompt_language = PromptLanguage::En;
  config.memory.dreaming.deep_score_threshold = 1.0;
  EXPECT_EQ(format_dreaming_status(config),
            "Dreaming sweep: disabled\nFrequency: 0 3 * * *\nGates: min_recall=2 · deep_score≥1\nLast run: "
            "1773082800\nResult: " +
                std::string(kDreamingEmptyResult) + "\nPending staging: 2\nDREAMS.md: " + dreams_md_path().string() +
                "\nNote: Deep promotion needs recall hits first; sustained below_recall is expected, not a bug.");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(memory_stage_dream(b, agent_, "s", "d", 0.1 * i));
  config.prompt_language = PromptLanguage::Zh;
  config.memory.dreaming.enabled = true;
  config.memory.dreaming.deep_score_threshold = 0.55;
  config.memory.dreaming.frequency = "";
  EXPECT_EQ(format_dreaming_status(config),
            "梦境扫掠: 启用\n频率: \n门槛: min_recall=2 · deep_score≥0.55\n上次: 1773082800\n结果: " +
                std::string(kDreamingEmptyResult) + "\n待确认 staging: 5\nDREAMS.md: " + dreams_md_path().string() +
                "\n说明: Deep 晋升需先有 recall 命中；长期 below_recall 占满属正常而非坏掉。");
}

TEST_F(DreamingTest, TheManualPromotionTakesTheFiftyBest) {
  const MemoryBackend b = backend();
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(memory_stage_dream(b, agent_, fmt::format("staged {} of {}", i, agent_), "detail", i / 100.0));
  config::testing::LogLines log;
  const auto promoted = promote_dream_staging(config_);
  ASSERT_TRUE(promoted) << promoted.error().message;
  EXPECT_EQ(*promoted, DreamingSummary{.deep = 50});
  const auto left = memory_pending_dream_staging(b, 100);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 10u);
  for (const auto& row : *left) EXPECT_LT(row.score, 0.095);
  EXPECT_EQ(log.count("[INFO ] [memory.dreaming] staging#"), 50u);
  const auto facts = memory_notes_by_type(b, "fact", agent_, 100, std::nullopt);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->size(), 50u);
  const auto promotions = memory_list_dream_promotions(b, 1);
  ASSERT_TRUE(promotions);
  ASSERT_EQ(promotions->size(), 1u);
  EXPECT_EQ(promotions->front().phase, "Deep·manual");
  EXPECT_EQ(promotions->front().target_type, "note");
}

// The remote store's refusals: the sweep and the promotion fail with the client's text, the
// status shows what it could not read as empty.
TEST_F(DreamingTest, ARemoteStoreThatRefusesEverything) {
  http::testing::ScriptedHttpServer memory_api;
  config_.memory.store_backend = config::MemoryStoreBackend::ZeltAgent;
  config_.memory.remote_base_url = memory_api.url();
  save();
  for (int i = 0; i < 6; ++i)
    memory_api.push(http::testing::ScriptedResponse::json(500, R"({"ok":false,"error":"disk full"})"));
  const auto swept = run_dreaming_sweep(config_, true, clock());
  ASSERT_FALSE(swept);
  EXPECT_EQ(swept.error().message, "记忆 API HTTP 500 Internal Server Error: disk full");
  const auto promoted = promote_dream_staging(config_);
  ASSERT_FALSE(promoted);
  EXPECT_EQ(promoted.error().message, "记忆 API HTTP 500 Internal Server Error: disk full");
  EXPECT_TRUE(format_dreaming_status(config_).starts_with(
      "梦境扫掠: 关闭\n频率: 0 3 * * *\n门槛: min_recall=2 · deep_score≥0.55\n上次: \n结果: \n待确认 staging: 0\n"));
  EXPECT_FALSE(std::filesystem::exists(dreams_md_path()));
}

// ---- the automatic start ----

struct DreamingStartRig {
  std::chrono::steady_clock::time_point now{};
  std::vector<std::function<void()>> started;
  std::size_t bodies = 0;
  bool run_at_once = true;
  DreamingStarter starter{[this] { return now; },
                          [this](std::function<void()> work) {
                            if (run_at_once) work();
                            else started.push_back(std::move(work));
                          },
                          [this](const config::AiConfig&) { ++bodies; }};
};

config::AiConfig dreaming_on() {
  config::AiConfig config = config::default_ai_config();
  config.prompt_language = PromptLanguage::Zh;
  config.memory.dreaming.enabled = true;
  return config;
}

TEST(DreamingStartTest, AHookCalledEverySecondStartsAtMostOneCheckAMinute) {
  DreamingStartRig rig;
  for (int second = 0; second < 180; ++second) {
    rig.now = std::chrono::steady_clock::time_point(std::chrono::seconds(second));
    rig.starter.maybe_start(dreaming_on());
  }
  EXPECT_EQ(rig.bodies, 3u);  // at 0, 60 and 120 s
  EXPECT_FALSE(rig.starter.running());
}

TEST(DreamingStartTest, ARunningSweepAndTheSwitchesHoldTheStart) {
  DreamingStartRig rig;
  rig.run_at_once = false;
  rig.starter.maybe_start(dreaming_on());
  ASSERT_EQ(rig.started.size(), 1u);
  EXPECT_TRUE(rig.starter.running());
  // A minute later the sweep still runs: no second thread, but the check counts.
  rig.now += std::chrono::seconds(60);
  rig.starter.maybe_start(dreaming_on());
  EXPECT_EQ(rig.started.size(), 1u);
  rig.started.front()();
  EXPECT_FALSE(rig.starter.running());
  rig.now += std::chrono::seconds(59);
  rig.starter.maybe_start(dreaming_on());
  EXPECT_EQ(rig.started.size(), 1u);
  // Switched off, nothing is checked, so the check time does not move either.
  rig.now += std::chrono::seconds(1);
  for (const auto& off : {std::function<void(config::AiConfig&)>([](auto& c) { c.memory.enabled = false; }),
                          std::function<void(config::AiConfig&)>([](auto& c) { c.memory.dreaming.enabled = false; })}) {
    config::AiConfig config = dreaming_on();
    off(config);
    rig.starter.maybe_start(config);
  }
  EXPECT_EQ(rig.started.size(), 1u);
  rig.starter.maybe_start(dreaming_on());
  EXPECT_EQ(rig.started.size(), 2u);
}

TEST(DreamingStartTest, AFaultInTheSweepIsLoggedAndClearsTheFlag) {
  config::testing::LogLines log;
  DreamingStarter starter{{}, [](std::function<void()> work) { work(); },
                          [](const config::AiConfig&) { throw std::runtime_error("store exploded"); }};
  config::AiConfig config = dreaming_on();
  starter.maybe_start(config);
  EXPECT_FALSE(starter.running());
  EXPECT_EQ(log.count("[INFO ] [ai.memory] 梦境扫掠失败: store exploded"), 1u);
}

TEST_F(DreamingTest, TheBackgroundBodyRunsADueSweepAndLogsItsOutcome) {
  config::testing::LogLines log;
  config::AiConfig config = config_;
  config.memory.dreaming.enabled = true;
  config.memory.dreaming.frequency = "0 0 1 1 *";
  ASSERT_TRUE(memory_set_meta(backend(), kDreamingLastRunKey, "0"));
  run_background_dreaming(config, clock());
  EXPECT_EQ(log.count(std::string("[INFO ] [ai.memory] 梦境扫掠完成：Light 0 · REM 0 主题 · Deep 晋升 0 · staging 0 · ") +
                      "Deep 过滤：clusters=0"),
            1u);
  EXPECT_EQ(meta(kDreamingLastRunKey), std::to_string(now_));
  // Just swept: not due, and nothing is logged.
  run_background_dreaming(config, clock(60));
  EXPECT_EQ(log.count("梦境扫掠"), 1u);

  // A store that answers the due test but refuses the sweep.
  http::testing::ScriptedHttpServer memory_api;
  config_.memory.store_backend = config::MemoryStoreBackend::ZeltAgent;
  config_.memory.remote_base_url = memory_api.url();
  save();
  for (int i = 0; i < 2; ++i) memory_api.push(http::testing::ScriptedResponse::json(200, R"({"ok":true,"value":null})"));
  memory_api.push(http::testing::ScriptedResponse::json(500, R"({"ok":false,"error":"disk full"})"));
  config.prompt_language = PromptLanguage::En;
  run_background_dreaming(config, clock());
  EXPECT_EQ(log.count("[INFO ] [ai.memory] Dreaming sweep failed: 记忆 API HTTP 500 Internal Server Error: disk full"), 1u);
}

}  // namespace
}  // namespace zelt::memory
