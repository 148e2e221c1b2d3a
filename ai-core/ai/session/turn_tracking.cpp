#include "ai/session/turn_tracking.hpp"

#include "ai/tasks/task_board_handle.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "ai/session/drift_guard.hpp"
#include "ai/session/session.hpp"
#include "ai/session/verify_stop.hpp"
#include "ai/tool_catalog/project_command.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_verify/artifact_freshness.hpp"
#include "ai/tool_verify/config_syntax.hpp"
#include "ai/tool_verify/verification_output.hpp"
#include "ai/tool_verify/write_level.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::array<std::string_view, 5> kShellTools{"bg_shell", "run_shell", "check_bg_shell", "terminal_command",
                                                      "run_shell_command"};
constexpr std::array<std::string_view, 3> kForegroundShells{"run_shell", "terminal_command", "run_shell_command"};
constexpr std::size_t kArtifactsNoteLimit = 20;

bool one_of(const auto& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

std::string text_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return {};
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Whether a shell output finished, and its exit code, as the verification readers see it.
struct CommandOutcome {
  bool finished = false;
  std::uint32_t exit_code = 0;
};
CommandOutcome command_outcome(std::string_view output) {
  const auto code = verify::parse_exit_code(output);
  return code ? CommandOutcome{true, static_cast<std::uint32_t>(*code)} : CommandOutcome{};
}


std::filesystem::path resolved(const Session& session, std::string_view path) {
  std::filesystem::path p{std::string(path)};
  if (p.is_relative())
    if (auto root = project_folder(session)) return *root / p;
  return p;
}

std::vector<std::string> written_paths(std::string_view tool, const nlohmann::json& args) {
  std::vector<std::string> paths;
  if (auto target = verify::tool_call_target_path(tool, args)) paths.push_back(std::move(*target));
  for (auto& path : verify::shell_write_targets_of_call(tool, args)) paths.push_back(std::move(path));
  return paths;
}

// Kinds above documentation: configuration, scripts and source.
bool is_source_or_config(verify::WriteLevel level) { return level > verify::WriteLevel::Doc; }

void remember_outcome(TurnTracking& tracking, std::string key, std::uint32_t code) {
  if (!tracking.command_outcomes.contains(key) && tracking.command_outcomes.size() >= kCommandOutcomeLimit)
    tracking.command_outcomes.erase(tracking.command_outcomes.begin());
  tracking.command_outcomes[std::move(key)] = code;
}

void note_failed_build(Session& session) {
  auto& evidence = session.turn_tracking.evidence;
  if (session.config.task.completion_criteria.artifact_paths.empty()) return;
  evidence.artifacts_checked = true;
  evidence.artifacts_fresh = false;
  evidence.artifact_note = std::string(kBuildFailedNotice);
}

void mark_test_run(verify::VerificationEvidence& evidence, bool passed) {
  evidence.tests_ran = true;
  evidence.tests_passed = passed;
  evidence.tests_stale = false;
}

}  // namespace

std::optional<std::filesystem::path> project_folder(const Session& session) {
  if (session.workspace_root && !session.workspace_root->empty()) return std::filesystem::path(*session.workspace_root);
  if (session.config.project_root && !session.config.project_root->empty())
    return std::filesystem::path(*session.config.project_root);
  return std::nullopt;
}

std::string tool_call_fingerprint(std::string_view tool, const nlohmann::json& args) {
  return fmt::format("{}\x1f{}", tool, args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void record_tool_effects(Session& session, std::string_view tool, const nlohmann::json& args, std::string_view output,
                         bool success) {
  auto& tracking = session.turn_tracking;
  auto& evidence = tracking.evidence;
  const auto name = tools::normalize_legacy_tool_name(tool);
  if (auto summary = verify::summarize_verification_result(name, output, success))
    evidence.unavailable_reason = std::move(*summary);

  const auto target = verify::tool_call_target_path(name, args);
  const auto shell_paths = verify::shell_write_targets_of_call(name, args);
  if (success) {
    if (!shell_paths.empty()) {
      evidence.changed_lines = std::numeric_limits<std::uint64_t>::max();
    } else if (target) {
      const auto lines = verify::count_changed_lines(name, args);
      evidence.changed_lines = lines > std::numeric_limits<std::uint64_t>::max() - evidence.changed_lines
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : evidence.changed_lines + lines;
    }
  }

  bool wrote_source = false;
  if (success) {
    for (const auto& path : written_paths(name, args)) {
      const auto kind = verify::classify_written_file_kind(path, verify::TestCommand::Absent);
      if (is_source_or_config(kind)) tracking.recorded = {};
      if (kind == verify::WriteLevel::Config) {
        tracking.config_written = true;
        const auto error = verify::check_config_syntax(resolved(session, path));
        evidence.config_syntax_ok = !error;
        if (error) {
          ++evidence.diagnostics_error_count;
          ZELT_LOG_WARN("ai.session", "配置语法校验失败 {}: {}", path, *error);
        }
      }
      note_written_verification_file(session, path);
      evidence.written_files.push_back(path);
      if (evidence.tests_ran || evidence.tests_passed) evidence.tests_stale = true;
      evidence.tests_ran = evidence.tests_passed = false;
      if (is_source_or_config(kind)) {
        tracking.diagnostics_checked = false;
        if (evidence.artifacts_checked) {
          evidence.artifacts_fresh = false;
          evidence.artifact_note = std::string(kWrittenAfterBuildNotice);
        }
        if (kind != verify::WriteLevel::Config) {
          if (evidence.smoke_ok) evidence.tests_stale = true;
          evidence.smoke_ok = false;
          wrote_source = true;
        }
      }
    }
  }

  const auto outcome = command_outcome(output);
  if (name == "get_diagnostics") {
    tracking.diagnostics_checked = true;
    evidence.diagnostics_counts = verify::find_diagnostics_counts(output);
    evidence.diagnostics_error_count = evidence.diagnostics_counts ? evidence.diagnostics_counts->errors
                                                                   : verify::verification_status_from_output(output);
  } else if (one_of(kShellTools, name) && !wrote_source && outcome.finished && outcome.exit_code == 0) {
    evidence.smoke_ok = true;
  }
  if (name != "run_project_tests" && !one_of(kShellTools, name)) return;

  const auto command = text_arg(args, "command");
  const bool foreground = one_of(kForegroundShells, name);
  const bool background_check = name == "check_bg_shell" || (name == "bg_shell" && text_arg(args, "action") == "check");
  bool test_run = name == "run_project_tests" || (foreground && tools::is_test_command(command));
  if (!test_run && background_check && outcome.finished) {
    std::string_view rest = output;
    while (!rest.empty() && !test_run) {
      const auto end = rest.find('\n');
      test_run = tools::is_test_command(base::trim_unicode_space(rest.substr(0, end)));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  const std::optional<std::int32_t> code =
      outcome.finished ? std::optional<std::int32_t>(static_cast<std::int32_t>(outcome.exit_code)) : std::nullopt;
  if (test_run) mark_test_run(evidence, verify::tests_passed_from_output(output, code));
  if (outcome.finished) tracking.last_exit_code = outcome.exit_code;
  if (foreground && verify::is_build_command(command) && outcome.finished) {
    if (outcome.exit_code == 0) {
      check_build_artifacts(session);
    } else {
      note_failed_build(session);
    }
  }
  if (!outcome.finished) {
    if (test_run) remember_outcome(tracking, tool_call_fingerprint(name, args), evidence.tests_passed ? 0 : 1);
    return;
  }
  remember_outcome(tracking, tool_call_fingerprint(name, args), outcome.exit_code);
}

void replay_command_outcome(Session& session, std::string_view tool, const nlohmann::json& args) {
  auto& tracking = session.turn_tracking;
  const auto name = tools::normalize_legacy_tool_name(tool);
  const auto it = tracking.command_outcomes.find(tool_call_fingerprint(name, args));
  if (it == tracking.command_outcomes.end()) return;
  const auto code = it->second;
  tracking.last_exit_code = code;
  if (code == 0 && one_of(kShellTools, name)) tracking.evidence.smoke_ok = true;
  const auto command = text_arg(args, "command");
  const bool foreground = one_of(kForegroundShells, name);
  if (name == "run_project_tests" || ((foreground || name == "bg_shell") && tools::is_test_command(command)))
    mark_test_run(tracking.evidence, code == 0);
  if (foreground && verify::is_build_command(command)) {
    if (code == 0) {
      check_build_artifacts(session);
    } else {
      note_failed_build(session);
    }
  }
}

void track_tool_call_targets(Session& session, std::string_view tool, const nlohmann::json& args) {
  auto& tracking = session.turn_tracking;
  const auto name = tools::normalize_legacy_tool_name(tool);
  for (auto& path : written_paths(name, args)) {
    if (is_source_or_config(verify::classify_written_file_kind(path, verify::TestCommand::Absent))) tracking.recorded = {};
    note_written_verification_file(session, path);
    auto& files = tracking.evidence.written_files;
    if (base::trim_unicode_space(path).empty() || std::find(files.begin(), files.end(), path) != files.end()) continue;
    files.push_back(std::move(path));
  }
}

void record_background_shell_exit(Session& session, std::string_view id, std::string_view command,
                                  std::int32_t exit_code) {
  const bool build = verify::is_build_command(command);
  if (exit_code != 0) {
    if (build) note_failed_build(session);
    return;
  }
  session.turn_tracking.evidence.smoke_ok = true;
  if (build) check_build_artifacts(session);
  ZELT_LOG_INFO("ai.dod", "后台任务 {} exit=0 → 记入 smoke 证据", id);
}

void check_build_artifacts(Session& session) {
  const auto& artifacts = session.config.task.completion_criteria.artifact_paths;
  if (artifacts.empty()) return;
  auto& evidence = session.turn_tracking.evidence;
  evidence.artifacts_checked = true;
  const auto root = project_folder(session);
  auto problem = verify::check_artifact_freshness(root ? root->string() : std::string(), artifacts, evidence.written_files);
  evidence.artifacts_fresh = !problem;
  evidence.artifact_note = std::move(problem);
}

ToolExecContext build_tool_exec_context(const Session& session) {
  return {session.turn_tracking.evidence, session.turn_tracking.last_exit_code};
}

verify::WriteLevel written_files_verification_need(const Session& session) {
  const auto& files = session.turn_tracking.evidence.written_files;
  if (files.empty()) return verify::WriteLevel::Asset;
  const auto& root = session.config.project_root;
  const bool has_tests = root && !root->empty() && tools::detect_project_test_command(*root).has_value();
  const auto test_command = has_tests ? verify::TestCommand::Present : verify::TestCommand::Absent;
  auto level = verify::WriteLevel::Asset;
  for (const auto& file : files)
    level = std::max(level, verify::write_needs_verification(
                                file, test_command, session.config.task.completion_criteria.tooling_path_prefixes));
  return level;
}

void append_artifacts_note(Session& session) {
  auto& tracking = session.turn_tracking;
  if (tracking.artifacts_noted) return;
  tracking.artifacts_noted = true;
  const auto& files = tracking.evidence.written_files;
  if (files.empty()) return;
  std::optional<std::filesystem::path> root;
  if (session.config.project_root && !session.config.project_root->empty()) root = *session.config.project_root;
  std::vector<std::string> shown;
  for (const auto& file : files) {
    if (shown.size() >= kArtifactsNoteLimit) break;
    if (base::trim_unicode_space(file).empty() || file.find_first_of("\r\n") != std::string::npos) continue;
    std::filesystem::path path{file};
    if (path.is_relative() && root) path = *root / path;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) continue;
    std::string display = file;
    if (root) {
      if (auto relative = path_relative_to_root(path.string(), *root); relative && !relative->empty())
        display = relative->string();
    }
    std::replace(display.begin(), display.end(), '\\', '/');
    if (std::find(shown.begin(), shown.end(), display) == shown.end()) shown.push_back(std::move(display));
  }
  if (shown.empty()) return;
  const auto joined = fmt::format("{}", fmt::join(shown, "\n"));
  auto& ui = session.mutable_ui_messages();
  for (auto it = ui.rbegin(); it != ui.rend(); ++it) {
    if (it->role != chat::UiRole::Assistant) continue;
    it->text += "\n\n[[artifacts]]\n" + joined;
    return;
  }
  ui.push_back(chat::ui_text_message(chat::UiRole::System, "[[artifacts]]\n" + joined));
}

void reset_turn_tracking(Session& session) {
  auto& tracking = session.turn_tracking;
  // Command outcomes and the recorded verification outlive the message: a repeated call of a
  // later message may still be answered from them.
  tracking.evidence = {};
  tracking.last_exit_code.reset();
  tracking.diagnostics_checked = false;
  tracking.config_written = false;
  tracking.artifacts_noted = false;
  tracking.drift_feedback_sent = false;
  tracking.milestone_cursor = 0;
  tracking.task_details_at_start.clear();
  if (session.task_board)
    for (const auto& task : tasks::snapshot_task_board(session.task_board))
      tracking.task_details_at_start[task.id] = task.detail;
}

}  // namespace zelt::session
