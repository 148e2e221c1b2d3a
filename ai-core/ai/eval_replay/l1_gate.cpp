#include "ai/eval_replay/l1_gate.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/conversation/snapshot_save_queue.hpp"
#include "ai/eval_replay/replay_config.hpp"
#include "ai/eval_replay/replay_expectations.hpp"
#include "ai/evaluation/builtin_cases.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "ai/secret_guard/vault_store.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/persona_fields.hpp"
#include "ai/tools/self_config/value_path.hpp"
#include "base/path_names.hpp"
#include "base/paths.hpp"
#include "base/platform/build_platform.hpp"
#include "base/text_case.hpp"

namespace zelt::eval_replay {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeveloperAgent = "developer";

config::PromptLanguage gate_prompt_language(std::string_view text) {
  const std::string lower = base::ascii_lower(text);
  return lower == "english" || lower == "en" ? config::PromptLanguage::En : config::PromptLanguage::Zh;
}

Result<void> set_config_value(config::AiConfig& config, std::string_view path, const nlohmann::json& value) {
  // Candidates are judged, not applied: the tool allowlist guards what the agent may change of
  // its own accord, and a candidate that reached the gate already passed its own checks.
  auto changed = tools::self_config_set_value(config, path, value, tools::AllowlistCheck::Off);
  if (!changed) return fail(changed.error());
  return {};
}

Result<void> apply_edit(config::AiConfig& config, const provider::GateEdit& edit, const nlohmann::json& value) {
  if (edit.component == "soul") {
    if (!edit.target) return fail("soul 编辑缺少 target");
    auto soul = record::from_json<config::AgentSoulConfig>(value);
    if (!soul) return fail(fmt::format("解析人格快照失败: {}", soul.error().message));
    config.agent_init.agents[*edit.target] = std::move(*soul);
    return {};
  }
  if (edit.component == "prompt") {
    if (!edit.target) return fail("prompt 编辑缺少 target");
    auto profile = record::from_json<config::AgentProfile>(value);
    if (!profile) return fail(fmt::format("解析 Agent 快照失败: {}", profile.error().message));
    auto& agents = config.custom_agents;
    auto same = std::find_if(agents.begin(), agents.end(), [&](const auto& a) { return a.id == *edit.target; });
    if (same != agents.end()) {
      *same = std::move(*profile);
    } else {
      agents.push_back(std::move(*profile));
    }
    return {};
  }
  if (edit.component == "config") return set_config_value(config, edit.field, value);
  return fail(fmt::format("未知 gate 编辑组件: {}", edit.component));
}

Result<void> apply_soul_side(config::AiConfig& config, const provider::GateInput& input, GateSide side) {
  const auto builtin = [&] { return session::builtin_role_prompts(input.agent_id, config.prompt_language); };
  config::AgentSoulConfig soul = input.baseline_soul ? *input.baseline_soul : builtin();
  if (side == GateSide::Candidate) {
    if (input.kind == "soul") {
      if (!input.new_value.is_string()) return fail("人格候选值必须是字符串");
      if (auto set = session::change_soul_field(soul, input.field, input.new_value.get<std::string>()); !set)
        return fail(set.error());
    } else {
      soul = builtin();
    }
  }
  config.agent_init.agents[std::string(kDeveloperAgent)] = soul;
  config.agent_init.agents[input.agent_id] = std::move(soul);
  return {};
}

std::uint64_t nanos_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
}

// The failures of one side: the checks of its run, or the preparation that kept it from running.
std::vector<std::string> side_failures(const evaluation::GoldenTrajectory& trajectory, const Result<SimulatedRun>& run) {
  if (!run) return {run.error().message};
  return check_replay_expectations(trajectory, *run).failures;
}

// One side's run with the process pointed at `folder`: no vault file and an empty vault cache at
// the start, every conversation save written before the data directory moves on.
Result<SimulatedRun> run_side(const evaluation::GoldenTrajectory& trajectory, const fs::path& folder,
                              const ReplayConfigHook& hook) {
  base::set_data_dir_override(folder);
  std::error_code ec;
  fs::remove(secret_guard::secret_vault_path(), ec);
  secret_guard::unload_secret_vault();
  auto run = prepare_eval_workspace(trajectory, folder, hook);
  conversation::flush_snapshot_saves();
  return run;
}

Result<fs::path> make_case_folder(const fs::path& gate_root, const std::string& name) {
  auto folder = ZELT_TRY(base::child_path(gate_root, name));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  return folder;
}

}  // namespace

Result<void> apply_gate_side(config::AiConfig& config, const provider::GateInput& input, GateSide side) {
  config.prompt_language = gate_prompt_language(input.prompt_language);
  config.local_light_mode = input.local_light_mode;
  const bool baseline = side == GateSide::Baseline;
  if (input.kind == "config") return set_config_value(config, input.field, baseline ? input.baseline_value : input.new_value);
  if (input.kind == "multi_edit") {
    for (const auto& edit : input.edits) {
      const auto& value = baseline ? edit.old_value : edit.new_value;
      if (value.is_null()) continue;
      ZELT_TRY(apply_edit(config, edit, value));
    }
    return {};
  }
  if (input.kind == "soul" || input.kind == "reset_soul") return apply_soul_side(config, input, side);
  return fail(fmt::format("未知 gate 候选类型: {}", input.kind));
}

ReplayConfigHook gate_side_hook(const provider::GateInput& input, GateSide side) {
  return [input, side](config::AiConfig& config) { (void)apply_gate_side(config, input, side); };
}

bool gate_runs_case(const evaluation::GoldenTrajectory& trajectory, std::string_view platform) {
  if (trajectory.runner != evaluation::RunnerKind::Replay) return false;
  const auto& list = trajectory.platforms;
  return list.empty() || std::find(list.begin(), list.end(), platform) != list.end();
}

Result<provider::GateOutcome> run_l1_gate(const provider::GateInput& input) {
  const auto set = input.split == kHeldOutSplit ? evaluation::BuiltinCaseSet::HeldOut
                                                : evaluation::BuiltinCaseSet::Development;
  const auto cases = ZELT_TRY(evaluation::builtin_cases(set));
  return run_l1_gate_over(input, cases, platform::build_os_family());
}

Result<provider::GateOutcome> run_l1_gate_over(const provider::GateInput& input,
                                               std::span<const evaluation::GoldenTrajectory> cases,
                                               std::string_view platform) {
  const auto started = std::chrono::steady_clock::now();
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return fail(fmt::format("创建 gate 临时目录失败: {}", ec.message()));
  const fs::path gate_root = temp / fmt::format("zelt-ai-gate-{}-{}", ::getpid(), nanos_since_epoch());
  fs::create_directories(gate_root, ec);
  if (ec) return fail(fmt::format("创建 gate 临时目录失败: {}", ec.message()));

  const auto baseline_hook = gate_side_hook(input, GateSide::Baseline);
  const auto candidate_hook = gate_side_hook(input, GateSide::Candidate);
  std::uint64_t baseline_passes = 0;
  std::uint64_t candidate_passes = 0;
  provider::GateOutcome outcome;
  outcome.split = input.split;
  for (const auto& trajectory : cases) {
    if (!gate_runs_case(trajectory, platform)) continue;
    const std::string baseline_name = trajectory.id + "-baseline";
    const std::string candidate_name = trajectory.id + "-candidate";
    for (const auto& name : {baseline_name, candidate_name}) {
      if (auto old = base::child_path(gate_root, name)) fs::remove_all(*old, ec);
    }
    const auto baseline_folder = ZELT_TRY(make_case_folder(gate_root, baseline_name));
    const auto candidate_folder = ZELT_TRY(make_case_folder(gate_root, candidate_name));

    // Both sides must apply before anything runs, so the hooks of the runs cannot fail.
    auto check = build_replay_config(0, baseline_folder, std::nullopt, std::nullopt);
    ZELT_TRY(apply_gate_side(check, input, GateSide::Baseline));
    ZELT_TRY(apply_gate_side(check, input, GateSide::Candidate));

    // The data directory moves by the process's override, never by the environment, which the
    // process's other threads read; the override in force before is put back after the case.
    const auto previous = base::data_dir_override();
    const auto baseline_run = run_side(trajectory, baseline_folder, baseline_hook);
    const auto candidate_run = run_side(trajectory, candidate_folder, candidate_hook);
    base::set_data_dir_override(previous);
    secret_guard::unload_secret_vault();

    const auto baseline_failures = side_failures(trajectory, baseline_run);
    const auto candidate_failures = side_failures(trajectory, candidate_run);
    if (baseline_failures.empty()) {
      ++baseline_passes;
      if (candidate_failures.empty()) {
        ++candidate_passes;
      } else {
        outcome.cases_failed.push_back(
            fmt::format("[{}] 候选失败: {}", trajectory.id, fmt::join(candidate_failures, "; ")));
      }
    } else {
      outcome.cases_failed.push_back(
          fmt::format("[{}] 基线失败（gate 环境异常）: {}", trajectory.id, fmt::join(baseline_failures, "; ")));
      if (candidate_failures.empty()) ++candidate_passes;
    }
    fs::remove_all(baseline_folder, ec);
    fs::remove_all(candidate_folder, ec);
    ++outcome.cases_total;
  }
  fs::remove_all(gate_root, ec);

  const auto rate = [&](std::uint64_t passes) {
    return outcome.cases_total == 0 ? 1.0F
                                    : static_cast<float>(passes) / static_cast<float>(outcome.cases_total);
  };
  outcome.baseline = rate(baseline_passes);
  outcome.candidate = rate(candidate_passes);
  outcome.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return outcome;
}

}  // namespace zelt::eval_replay
