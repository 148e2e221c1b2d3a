#include "ai/evolution/l1_gate.hpp"

#include <chrono>
#include <limits>
#include <mutex>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/self_evolution/evolution_store.hpp"
#include "ai/self_evolution/gate_data_folder.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/tools/self_config/value_path.hpp"
#include "base/process.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"

namespace zelt::evolution {

namespace {

using self_evolution::Candidate;
using self_evolution::CandidateKind;

std::mutex& program_mutex() {
  static std::mutex mu;
  return mu;
}
GateProgram& installed_program() {
  static GateProgram program;  // guarded by program_mutex()
  return program;
}

Result<std::filesystem::path> gate_program() {
  GateProgram program;
  {
    const std::lock_guard lock(program_mutex());
    program = installed_program();
  }
  if (!program) return fail("取当前可执行文件失败: 此进程未登记可执行文件");
  auto path = program();
  if (!path) return fail(fmt::format("取当前可执行文件失败: {}", path.error().message));
  return path;
}

// "zelt-ai-gate-data-{pid}-{nanos}", new for every run.
Result<std::filesystem::path> make_gate_data_folder() {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  auto folder = self_evolution::create_gate_data_folder(
      fmt::format("zelt-ai-gate-data-{}-{}", ::getpid(), since_epoch > 0 ? since_epoch : 0));
  if (!folder) return fail(fmt::format("创建 gate 临时目录失败: {}", folder.error().message));
  return folder;
}

// Removes the run's input file and data folder when it goes, whatever the exit; failures ignored.
struct GateLeftovers {
  std::filesystem::path input;
  std::filesystem::path folder;
  ~GateLeftovers() {
    std::error_code ec;
    if (!input.empty()) std::filesystem::remove(input, ec);
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

}  // namespace

void install_gate_program(GateProgram program) {
  const std::lock_guard lock(program_mutex());
  installed_program() = std::move(program);
}

provider::GateInput build_gate_input(const Candidate& candidate, const config::AiConfig& config,
                                     std::string_view split) {
  provider::GateInput input;
  input.agent_id = candidate.agent_id;
  input.kind = record::to_json(candidate.kind).get<std::string>();
  input.field = candidate.field;
  if (candidate.kind == CandidateKind::Config) input.baseline_value = tools::self_config_get_value(config, candidate.field);
  input.new_value = candidate.new_value;
  if (candidate.kind == CandidateKind::Soul || candidate.kind == CandidateKind::ResetSoul)
    input.baseline_soul = session::agent_prompt_profile(config.agent_init, candidate.agent_id, config.prompt_language);
  input.prompt_language = config.prompt_language == config::PromptLanguage::En ? "en" : "zh";
  input.local_light_mode = config.local_light_mode;
  input.split = std::string(split);
  for (const auto& edit : candidate.edits)
    input.edits.push_back(provider::GateEdit{edit.component, edit.target, edit.field, edit.new_value, edit.old_value});
  return input;
}

std::uint64_t gate_time_limit_secs(std::uint64_t timeout_secs, std::string_view split) {
  std::uint64_t limit = timeout_secs;
  if (split == "heldout")
    limit = limit > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max() : limit * 2;
  return limit == 0 ? 1 : limit;
}

Result<self_evolution::GateReport> run_gate_l1(const Candidate& candidate, const config::AiConfig& config,
                                               std::string_view split) {
  if (!self_evolution::valid_candidate_id(candidate.id)) return fail(fmt::format("候选 id 无效: {}", candidate.id));
  GateLeftovers leftovers;
  const auto input_path = self_evolution::self_evolution_dir() / "gate" / fmt::format("{}.input.json", candidate.id);
  ZELT_TRY(self_evolution::write_store_file(input_path,
                                            record::to_text_compact(build_gate_input(candidate, config, split))));
  leftovers.input = input_path;
  leftovers.folder = ZELT_TRY(make_gate_data_folder());
  const auto program = ZELT_TRY(gate_program());

  const std::uint64_t limit = gate_time_limit_secs(config.self_evolution.gate.timeout_secs, split);
  // A limit beyond what a clock can hold waits a century instead.
  constexpr std::uint64_t kMostSecs = 100ULL * 365 * 24 * 3600;
  base::ProcessCommand command;
  command.program = program.string();
  command.arg("--self-evolution-gate").arg(input_path.string());
  command.env("ZELT_DATA_DIR", leftovers.folder.string());
  // Its own process group, so the kill at the deadline reaches whatever the child started.
  command.creation_flags = base::kCreateNoWindow;
  command.stdout_mode = base::Stdio::pipe();
  command.stderr_mode = base::Stdio::null();
  base::CaptureOptions options;
  options.timeout = std::chrono::seconds(std::min(limit, kMostSecs));
  const auto run = base::run_captured(std::move(command), options);
  if (!run) return fail(fmt::format("启动 L1 gate 子进程失败: {}", run.error().message));
  if (run->timed_out) return fail(fmt::format("L1 gate 超时（{}s）", limit));
  if (run->status.code != 0)
    return fail(run->status.code ? fmt::format("L1 gate 子进程退出码 Some({})", *run->status.code)
                                 : std::string("L1 gate 子进程退出码 None"));
  const std::string_view output =
      base::is_valid_utf8(run->out) ? base::trim_unicode_space(run->out) : std::string_view();
  const auto outcome = record::from_text<provider::GateOutcome>(output);
  if (!outcome) return fail(fmt::format("解析 L1 gate 输出失败: {}（stdout={}）", outcome.error().message, output));
  return self_evolution::GateReport{config::GateLevel::L1, outcome->split,        outcome->baseline,
                                    outcome->candidate,    outcome->cases_total,  outcome->cases_failed,
                                    outcome->duration_ms};
}

}  // namespace zelt::evolution
