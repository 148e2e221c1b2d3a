// The level-1 gate: how each kind of change is applied to a side, and whole gate runs over small
// case lists through real sessions against the mock model server on loopback.
#include "ai/eval_replay/l1_gate.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/eval_replay/replay_config.hpp"
#include "ai/permission_policy/decided_call.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/tools/self_config/value_path.hpp"
#include "base/paths.hpp"
#include "base/record/record.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/temporary_data_dir.hpp"

namespace zelt::eval_replay {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using zelt::testing::ScopedEnv;

provider::GateInput gate_input(const char* json) {
  auto input = record::from_text<provider::GateInput>(json);
  EXPECT_TRUE(input.has_value()) << (input ? "" : input.error().message);
  return input.value_or(provider::GateInput{});
}

config::AiConfig replay_config() { return build_replay_config(0, "/tmp/zelt-gate-workspace", std::nullopt, std::nullopt); }

TEST(ApplyGateSide, EachKindAppliesItsSideOrFailsWithItsText) {
  constexpr const char* kSoulBaseline =
      R"({"customized":true,"display_name":"","role_description":"","soul":"基线人格","operating_rules":"",)"
      R"("user_context":"","custom_instructions":"","tone":"Balanced"})";
  using Check = std::function<void(const config::AiConfig&)>;
  const auto rounds = [](int n) {
    return [n](const config::AiConfig& c) { EXPECT_EQ(tools::self_config_get_value(c, "task.max_tool_rounds"), n); };
  };
  const auto soul_of = [](std::string agent, std::string text) {
    return [agent, text](const config::AiConfig& c) {
      ASSERT_TRUE(c.agent_init.agents.contains(agent));
      EXPECT_EQ(c.agent_init.agents.at(agent).soul, text);
    };
  };
  const std::string multi = fmt::format(
      R"({{"agent_id":"ops","kind":"multi_edit","field":"","baseline_value":null,"new_value":null,"baseline_soul":null,)"
      R"("prompt_language":"zh","local_light_mode":true,"edits":[)"
      R"({{"component":"config","field":"task.max_tool_rounds","new_value":7,"old_value":null}},)"
      R"({{"component":"soul","target":"ops","field":"soul","new_value":{},"old_value":null}},)"
      R"({{"component":"prompt","target":"scout","field":"","new_value":{{"id":"scout","name":"侦察","description":"d",)"
      R"("system_prompt":"p"}},"old_value":null}}]}})",
      kSoulBaseline);
  const struct {
    const char* name;
    std::string input;
    GateSide side;
    std::optional<std::string> error;
    Check check;
  } cases[] = {
      {"config baseline",
       R"({"agent_id":"developer","kind":"config","field":"task.max_tool_rounds","baseline_value":9,"new_value":4,)"
       R"("baseline_soul":null,"prompt_language":"zh","local_light_mode":false})",
       GateSide::Baseline, std::nullopt, rounds(9)},
      {"config candidate",
       R"({"agent_id":"developer","kind":"config","field":"task.max_tool_rounds","baseline_value":9,"new_value":4,)"
       R"("baseline_soul":null,"prompt_language":"zh","local_light_mode":false})",
       GateSide::Candidate, std::nullopt, rounds(4)},
      {"config value the record refuses",
       R"({"agent_id":"developer","kind":"config","field":"task.max_tool_rounds","baseline_value":9,"new_value":"many",)"
       R"("baseline_soul":null,"prompt_language":"zh","local_light_mode":false})",
       GateSide::Candidate, "", {}},
      {"multi_edit: a null old value leaves the baseline untouched", multi, GateSide::Baseline, std::nullopt,
       [&](const config::AiConfig& c) {
         EXPECT_EQ(tools::self_config_get_value(c, "task.max_tool_rounds"),
                   tools::self_config_get_value(replay_config(), "task.max_tool_rounds"));
         EXPECT_FALSE(c.agent_init.agents.contains("ops") && c.agent_init.agents.at("ops").soul == "基线人格");
         EXPECT_TRUE(c.custom_agents.empty());
         EXPECT_TRUE(c.local_light_mode);
       }},
      {"multi_edit: the candidate takes every edit", multi, GateSide::Candidate, std::nullopt,
       [&](const config::AiConfig& c) {
         rounds(7)(c);
         soul_of("ops", "基线人格")(c);
         ASSERT_EQ(c.custom_agents.size(), 1u);
         EXPECT_EQ(c.custom_agents[0].name, "侦察");
       }},
      {"multi_edit soul without target",
       R"({"agent_id":"ops","kind":"multi_edit","field":"","baseline_value":null,"new_value":null,"baseline_soul":null,)"
       R"("prompt_language":"zh","local_light_mode":false,"edits":[{"component":"soul","field":"soul","new_value":{},"old_value":null}]})",
       GateSide::Candidate, "soul 编辑缺少 target", {}},
      {"multi_edit prompt that does not read",
       R"({"agent_id":"ops","kind":"multi_edit","field":"","baseline_value":null,"new_value":null,"baseline_soul":null,)"
       R"("prompt_language":"zh","local_light_mode":false,"edits":[{"component":"prompt","target":"x","field":"","new_value":{"id":"x"},"old_value":null}]})",
       GateSide::Candidate, "解析 Agent 快照失败: missing field `name`", {}},
      {"multi_edit component x",
       R"({"agent_id":"ops","kind":"multi_edit","field":"","baseline_value":null,"new_value":null,"baseline_soul":null,)"
       R"("prompt_language":"zh","local_light_mode":false,"edits":[{"component":"x","field":"f","new_value":1,"old_value":null}]})",
       GateSide::Candidate, "未知 gate 编辑组件: x", {}},
      {"soul with a number",
       fmt::format(R"({{"agent_id":"ops","kind":"soul","field":"soul","baseline_value":null,"new_value":3,"baseline_soul":{},)"
                   R"("prompt_language":"zh","local_light_mode":false}})",
                   kSoulBaseline),
       GateSide::Candidate, "人格候选值必须是字符串", {}},
      {"soul candidate, developer and the agent",
       fmt::format(R"({{"agent_id":"ops","kind":"soul","field":"soul","baseline_value":null,"new_value":"新人格",)"
                   R"("baseline_soul":{},"prompt_language":"zh","local_light_mode":false}})",
                   kSoulBaseline),
       GateSide::Candidate, std::nullopt,
       [&](const config::AiConfig& c) {
         soul_of("ops", "新人格")(c);
         soul_of("developer", "新人格")(c);
         EXPECT_TRUE(c.agent_init.agents.at("ops").customized);
       }},
      {"soul baseline keeps the baseline soul",
       fmt::format(R"({{"agent_id":"ops","kind":"soul","field":"soul","baseline_value":null,"new_value":3,)"
                   R"("baseline_soul":{},"prompt_language":"zh","local_light_mode":false}})",
                   kSoulBaseline),
       GateSide::Baseline, std::nullopt, soul_of("developer", "基线人格")},
      {"reset_soul candidate takes the built-in soul",
       fmt::format(R"({{"agent_id":"ops","kind":"reset_soul","field":"","baseline_value":null,"new_value":null,)"
                   R"("baseline_soul":{},"prompt_language":"English","local_light_mode":false}})",
                   kSoulBaseline),
       GateSide::Candidate, std::nullopt,
       [&](const config::AiConfig& c) {
         const auto builtin = session::builtin_role_prompts("ops", config::PromptLanguage::En);
         soul_of("ops", builtin.soul)(c);
         soul_of("developer", builtin.soul)(c);
       }},
      {"kind Config unknown",
       R"({"agent_id":"developer","kind":"Config","field":"task.max_tool_rounds","baseline_value":9,"new_value":4,)"
       R"("baseline_soul":null,"prompt_language":"zh","local_light_mode":false})",
       GateSide::Baseline, "未知 gate 候选类型: Config", {}},
      {"English selects en",
       R"({"agent_id":"developer","kind":"config","field":"task.max_tool_rounds","baseline_value":9,"new_value":9,)"
       R"("baseline_soul":null,"prompt_language":"English","local_light_mode":false})",
       GateSide::Baseline, std::nullopt,
       [](const config::AiConfig& c) { EXPECT_EQ(c.prompt_language, config::PromptLanguage::En); }},
      {"zh-CN selects zh",
       R"({"agent_id":"developer","kind":"config","field":"task.max_tool_rounds","baseline_value":9,"new_value":9,)"
       R"("baseline_soul":null,"prompt_language":"zh-CN","local_light_mode":false})",
       GateSide::Baseline, std::nullopt,
       [](const config::AiConfig& c) { EXPECT_EQ(c.prompt_language, config::PromptLanguage::Zh); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = replay_config();
    config.prompt_language = config::PromptLanguage::En;
    const auto applied = apply_gate_side(config, gate_input(c.input.c_str()), c.side);
    if (c.error) {
      ASSERT_FALSE(applied.has_value());
      if (!c.error->empty()) {
        EXPECT_EQ(applied.error().message, *c.error);
      }
    } else {
      ASSERT_TRUE(applied.has_value()) << applied.error().message;
      c.check(config);
    }
  }
}

// The gate roots of this process in the temporary folder.
std::vector<std::filesystem::path> gate_roots() {
  std::vector<std::filesystem::path> out;
  const std::string prefix = fmt::format("zelt-ai-gate-{}-", ::getpid());
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  return out;
}

// Cases with one plain answer of the mock model; the candidate writes a marker into the developer's
// persona, which then stands in every request the model receives.
class L1GateRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session::install_round_tool_batch();
    permission_policy::install_decided_tool_calls();
  }

  static evaluation::GoldenTrajectory text_case(std::string id, std::string assertions, std::string extra = "") {
    const std::string line = fmt::format(
        R"({{"id":"{}","name":"n","description":"d","runner":"Replay",{}"mock":[{{"when":"Always","reply":{{"Text":"已完成。"}}}}],)"
        R"("steps":[{{"kind":"UserMessage","input":"打个招呼","assertions":{}}}],"expected":{{"dod_passed":false}}}})",
        id, extra, assertions);
    auto read = evaluation::golden_trajectory_from_json(line);
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message);
    return read.value_or(evaluation::GoldenTrajectory{});
  }

  static provider::GateInput marker_candidate() {
    return gate_input(
        R"({"agent_id":"developer","kind":"soul","field":"soul","baseline_value":null,"new_value":"GATE-MARKER-71",)"
        R"("baseline_soul":null,"prompt_language":"zh","local_light_mode":false,"split":"validation"})");
  }

  static constexpr const char* kMarkerAbsent = R"([{"kind":"RequestExcludes","value":"GATE-MARKER-71"}])";
  static constexpr const char* kNeverSaid = R"([{"kind":"AssistantTextContains","value":"从未说过"}])";
  static constexpr const char* kAnswered = R"([{"kind":"AssistantTextContains","value":"已完成"}])";
};

TEST_F(L1GateRunTest, CountsEachSideAndReportsTheFailuresInCaseOrder) {
  const std::vector<evaluation::GoldenTrajectory> cases = {
      text_case("candidate-breaks", kMarkerAbsent),
      text_case("both-fail", kNeverSaid),
      text_case("macos-only", kNeverSaid, R"("platforms":["macos"],)"),
      text_case("linux-too", kAnswered, R"("platforms":["macos","linux"],)"),
  };
  const auto outcome = run_l1_gate_over(marker_candidate(), cases, "linux");
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(outcome->split, "validation");
  EXPECT_EQ(outcome->cases_total, 3u);
  EXPECT_FLOAT_EQ(outcome->baseline, 2.0F / 3.0F);
  EXPECT_FLOAT_EQ(outcome->candidate, 1.0F / 3.0F);
  ASSERT_EQ(outcome->cases_failed.size(), 2u);
  EXPECT_THAT(outcome->cases_failed[0], StartsWith("[candidate-breaks] 候选失败: 出站请求**不得**含 `GATE-MARKER-71`"));
  EXPECT_EQ(outcome->cases_failed[1],
            "[both-fail] 基线失败（gate 环境异常）: 期望助手正文包含 `从未说过`，但未匹配（正文 1 条）");
  EXPECT_TRUE(gate_roots().empty());
}

TEST_F(L1GateRunTest, NoEligibleCaseGivesFullRatesAndTheDataDirectoryStaysAsItWas) {
  auto simulated = text_case("simulated", kNeverSaid);
  simulated.runner = evaluation::RunnerKind::Simulated;
  const std::vector<evaluation::GoldenTrajectory> none = {simulated, text_case("windows", kNeverSaid, R"("platforms":["windows"],)")};
  const std::vector<evaluation::GoldenTrajectory> one = {text_case("answered", kAnswered)};
  for (const std::optional<std::string>& variable : {std::optional<std::string>("/srv/zelt-gate-parent"), std::optional<std::string>()}) {
    SCOPED_TRACE(variable.value_or("unset"));
    ScopedEnv env("ZELT_DATA_DIR", variable);
    const auto empty = run_l1_gate_over(marker_candidate(), none, "linux");
    ASSERT_TRUE(empty.has_value()) << empty.error().message;
    EXPECT_EQ(empty->cases_total, 0u);
    EXPECT_EQ(empty->baseline, 1.0F);
    EXPECT_EQ(empty->candidate, 1.0F);
    EXPECT_TRUE(empty->cases_failed.empty());

    const auto ran = run_l1_gate_over(marker_candidate(), one, "linux");
    ASSERT_TRUE(ran.has_value()) << ran.error().message;
    EXPECT_EQ(ran->cases_total, 1u);
    EXPECT_THAT(ran->cases_failed, ElementsAre());
    const char* after = std::getenv("ZELT_DATA_DIR");
    EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, variable);
    EXPECT_FALSE(base::data_dir_override().has_value());
    EXPECT_TRUE(gate_roots().empty());
  }
}

TEST_F(L1GateRunTest, AChangeThatDoesNotApplyEndsTheGateBeforeAnyRunAndLeavesItsFolder) {
  auto input = marker_candidate();
  input.new_value = 5;
  const std::vector<evaluation::GoldenTrajectory> cases = {text_case("answered", kAnswered)};
  const auto outcome = run_l1_gate_over(input, cases, "linux");
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message, "人格候选值必须是字符串");
  const auto left = gate_roots();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(left[0] / "answered-baseline"));
  std::filesystem::remove_all(left[0]);
}

}  // namespace
}  // namespace zelt::eval_replay
