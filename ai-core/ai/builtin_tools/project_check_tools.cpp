#include "ai/builtin_tools/project_check_tools.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_flow.hpp"
#include "ai/tool_catalog/execute/work_root.hpp"
#include "ai/tool_catalog/project_command.hpp"
#include "ai/tool_verify/verification_output.hpp"
#include "base/lexical_path.hpp"
#include "base/process.hpp"
#include "base/text_case.hpp"
#include "base/text_decoding.hpp"
#include "base/utf8.hpp"

namespace zelt::tools::builtin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMinRunLimitSecs = 180;
constexpr std::size_t kDiagnosticsShownLines = 150;
constexpr std::size_t kTestTailLines = 120;
constexpr std::int64_t kDiagnosticsCacheSecs = 44;

constexpr std::string_view kUnknownProjectAdvice =
    "未检测到已知项目类型（Rust / Go / TypeScript / Python / Java·Maven|Gradle / .NET），无法自动获取诊断。可先用 "
    "run_shell_command 执行 linter（如 eslint、ruff、clippy、phpstan）；若已连接 IDE，优先由 IDE 返回诊断。\n⚠ "
    "**不要为了「让检查跑起来」而给项目创建无关的工程清单文件**（例如给 Python 项目建 Cargo.toml）——那会把项目类型判错"
    "（下次就真的去跑 cargo 了），还会污染用户仓库。检查不可用时如实说明即可。";
constexpr std::string_view kNoTestEntry =
    "未检测到已知测试入口（Cargo / Go / npm|pnpm|yarn|bun / Python·pytest / Maven / Gradle / .NET / PHPUnit / "
    "CMake·ctest / Make / Just）。请用 run_shell_command 或 bg_shell 指定测试命令；DoD 会识别常见测试命令。";

// The last completed diagnostics run: one slot for the whole process.
struct DiagnosticsSlot {
  fs::path root;  // normalised by name, compared by components
  std::string text;
  Clock::time_point stored;
};
std::mutex g_diagnostics_mu;
std::optional<DiagnosticsSlot> g_diagnostics_slot;  // guarded by g_diagnostics_mu

// The parts of `text` split at every line feed (a final line feed makes a final empty part).
std::vector<std::string_view> line_feed_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const auto end = text.find('\n', at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

base::ProcessCommand project_process(const ProjectCommand& command, const fs::path& root) {
  base::ProcessCommand process = base::hidden_command(command.program);
  process.arguments = command.args;
  process.current_dir(root);
  return process;
}

std::string command_text(const ProjectCommand& command) {
  std::string text = command.program;
  for (const auto& arg : command.args) text += ' ' + arg;
  return text;
}

std::string counts_line(std::uint64_t errors, std::uint64_t warnings) {
  return fmt::format("{{\"errors\":{},\"warnings\":{}}}", errors, warnings);
}

std::optional<std::string> cached_diagnostics(const fs::path& root, Clock::time_point now) {
  std::lock_guard lock(g_diagnostics_mu);
  if (!g_diagnostics_slot || g_diagnostics_slot->root != root || now < g_diagnostics_slot->stored) return std::nullopt;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - g_diagnostics_slot->stored).count();
  if (elapsed > kDiagnosticsCacheSecs) return std::nullopt;
  return fmt::format("[缓存 · {}s 前]\n{}", elapsed, g_diagnostics_slot->text);
}

std::string diagnostics_text(const ProjectCommand& command, const BoundedRunOutput& run) {
  const std::string out = base::decode_process_output(run.out);
  const std::string err = base::decode_process_output(run.err);
  if (out.empty() && err.empty() && run.exit_code == 0)
    return fmt::format("✅ 没有编译错误或警告（{}）\nexit_code: {}\n{}", command.label, run.exit_code, counts_line(0, 0));
  std::string shown;
  if (!out.empty() || !err.empty()) {
    const std::string joined = out + "\n" + err;
    const auto parts = line_feed_parts(joined);
    const auto kept = std::span(parts).first(std::min(parts.size(), kDiagnosticsShownLines));
    shown = fmt::format("{}", fmt::join(kept, "\n"));
  }
  std::uint64_t errors = verify::verification_status_from_output(shown);
  // A checker that exits other than 0 has failed even when none of its lines reads as an error.
  if (run.exit_code != 0) errors = std::max<std::uint64_t>(errors, 1);
  std::uint64_t warnings = 0;
  for (const auto part : line_feed_parts(shown)) {
    const std::string lower = base::ascii_lower(part);
    if (lower.find("warning") != std::string::npos && lower.find("error") == std::string::npos) ++warnings;
  }
  const char* title = errors > 0 ? "❌ 存在诊断错误" : "✅ 诊断完成";
  return fmt::format("{}（{}）\nexit_code: {}\n{}\n\n{}", title, command.label, run.exit_code,
                     counts_line(errors, warnings), shown);
}

// The note of a test run recorded on a work item of the session's organisation, or else the
// project's first.
std::string work_item_note(const fs::path& root, const ToolContext& context, std::string_view item_id,
                           std::string_view command, const BoundedRunOutput& run, std::string_view tail) {
  std::optional<std::string> org;
  if (context.org_id) {
    const auto bound = base::trim_unicode_space(*context.org_id);
    if (!bound.empty()) org = std::string(bound);
  }
  if (!org) org = agent_org::first_org_id(root);
  if (!org) return "\n⚠ 指定了 work_item_id，但找不到当前 org（未绑定且项目内无唯一 org）";
  auto item = agent_org::record_work_item_test(root, *org, item_id, command, run.exit_code, tail);
  if (!item) return fmt::format("\n⚠ work_item_id 记录失败: {}", item.error());
  if (run.exit_code == 0) return fmt::format("\n✅ 已记录工作项 `{}` 的测试通过证据（exit_code=0）", item_id);
  return fmt::format("\n🔁 已记录工作项 `{}` 第 {}/{} 次尝试（达到上限请停下向用户汇报）", item_id, item->attempts,
                     item->max_attempts);
}

}  // namespace

std::uint64_t project_run_limit_secs(const config::AiConfig& config) {
  return std::max(config.task.tool_hard_timeout_secs, kMinRunLimitSecs);
}

std::expected<BoundedRunOutput, std::string> run_with_time_limit(base::ProcessCommand command,
                                                                 std::uint64_t limit_secs) {
  command.stdin_mode = base::Stdio::null();
  // The group kill on time-out needs the child in a group of its own.
  command.creation_flags |= base::kCreateNoWindow;
  base::CaptureOptions options;
  options.timeout = std::chrono::seconds(limit_secs);
  auto captured = base::run_captured(std::move(command), options);
  if (!captured) return std::unexpected(std::move(captured.error().message));
  if (captured->timed_out)
    return std::unexpected(fmt::format(
        "命令超时（{}s 未返回），已强制终止（避免把整个回合挂死）。若是 watch/交互式命令，请改用后台任务（bg_shell）或加 "
        "--ci/--no-watch 之类的参数。",
        limit_secs));
  BoundedRunOutput output;
  output.exit_code = captured->status.code ? static_cast<std::int32_t>(*captured->status.code) : -1;
  output.out = std::move(captured->out);
  output.err = std::move(captured->err);
  return output;
}

std::expected<std::string, std::string> get_diagnostics(const ToolContext& context, const DiagnosticsClock& now) {
  const auto clock_now = [&now] { return now ? now() : Clock::now(); };
  auto root = require_workspace_root(context);
  if (!root) return std::unexpected(std::move(root.error()));
  const fs::path key = base::normalize_path_lexically(*root);
  if (auto cached = cached_diagnostics(key, clock_now())) return std::move(*cached);

  const auto command = project_check_command(*root);
  if (!command) return std::string(kUnknownProjectAdvice);
  // The lock is not held while the checker runs: two calls close together both run it.
  auto run = run_with_time_limit(project_process(*command, *root), project_run_limit_secs(context_config(context)));
  if (!run) return std::unexpected(fmt::format("执行诊断命令失败（{}）: {}", command->label, run.error()));
  std::string text = diagnostics_text(*command, *run);
  {
    std::lock_guard lock(g_diagnostics_mu);
    g_diagnostics_slot = DiagnosticsSlot{key, text, clock_now()};
  }
  return text;
}

std::expected<std::string, std::string> run_project_tests(const nlohmann::json& arguments, const ToolContext& context) {
  const auto filter = optional_str_arg(arguments, "filter");
  auto root = require_workspace_root(context);
  if (!root) return std::unexpected(std::move(root.error()));
  auto command = detect_project_test_command(*root);
  if (!command) return std::unexpected(std::string(kNoTestEntry));
  if (filter && !filter->empty()) add_test_filter(*command, *filter);

  const std::string text = command_text(*command);
  auto run = run_with_time_limit(project_process(*command, *root), project_run_limit_secs(context_config(context)));
  if (!run) return std::unexpected(fmt::format("无法执行 `{}`: {}", text, run.error()));

  const std::string joined = base::decode_process_output(run->out) + "\n" + base::decode_process_output(run->err);
  const auto parts = line_feed_parts(joined);
  const auto kept = std::span(parts).last(std::min(parts.size(), kTestTailLines));
  const std::string tail = fmt::format("{}", fmt::join(kept, "\n"));

  std::string note;
  if (const auto item = optional_str_arg(arguments, "work_item_id")) {
    const auto id = base::trim_unicode_space(*item);
    if (!id.empty()) note = work_item_note(*root, context, id, text, *run, tail);
  }
  const char* title = run->exit_code != 0 ? "❌ 测试失败" : "✅ 测试通过";
  return fmt::format("{}（{} · `{}`）\nexit_code: {}\n\n{}{}", title, command->label, text, run->exit_code, tail, note);
}

}  // namespace zelt::tools::builtin
