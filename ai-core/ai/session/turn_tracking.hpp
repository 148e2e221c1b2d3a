// The running account of what a turn's tools did to the project: the files written, whether a
// written configuration still parses, whether tests, checks or a build ran after the last write
// and how they ended, whether the expected build artifacts are fresh, and the outcomes of
// finished commands. The tool batch reports every finished call; a snapshot travels with every
// tool execution; the response step asks how much verification the written files need; the
// turn's end appends the artifacts note. Cleared for every new user message. Session thread.
//
// The verification evidence record of the completion check (verify::VerificationEvidence) is the
// account's core, so the check reads exactly what is tracked; its fields carry these names here:
// problem count = diagnostics_error_count, build notice = artifact_note, written lines =
// changed_lines, verification stale = tests_stale, command passed = smoke_ok, build ran =
// artifacts_checked, artifacts ok = artifacts_fresh, verification summary = unavailable_reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/tool_verify/completion_check.hpp"

namespace zelt::session {

struct Session;

// At most this many command outcomes are remembered.
inline constexpr std::size_t kCommandOutcomeLimit = 64;

inline constexpr std::string_view kBuildFailedNotice = "构建/打包命令失败";
inline constexpr std::string_view kWrittenAfterBuildNotice = "构建/打包之后又写入了源码/配置，产物可能不是这一版的";

// The verification the message pipeline recorded for the turn (its text, detail and counters),
// which a source or configuration write makes void.
struct RecordedVerification {
  std::optional<std::string> text;
  std::optional<std::string> detail;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  bool operator==(const RecordedVerification&) const = default;
};

struct TurnTracking {
  verify::VerificationEvidence evidence;
  std::optional<std::uint32_t> last_exit_code;
  bool diagnostics_checked = false;
  bool config_written = false;
  bool artifacts_noted = false;
  // The Drift Guard's feedback went to the model in this turn.
  bool drift_feedback_sent = false;
  // How many of `evidence.written_files` the plan's last milestone check has seen.
  std::size_t milestone_cursor = 0;
  // Task-board id → detail when the user's message came: a task whose detail the turn wrote anew
  // got a conclusion in this turn.
  std::map<std::string, std::string> task_details_at_start;
  // Call fingerprint → exit code of finished command calls.
  std::map<std::string, std::uint32_t> command_outcomes;
  RecordedVerification recorded;
  bool operator==(const TurnTracking&) const = default;
};

// The copy of the account handed to each tool execution.
struct ToolExecContext {
  verify::VerificationEvidence evidence;
  std::optional<std::uint32_t> last_exit_code;
};

// The folder the turn's relative paths are taken from: the workspace root, else the project root.
std::optional<std::filesystem::path> project_folder(const Session& session);

// A canonical identity of a call: the tool name and its arguments as canonical JSON.
std::string tool_call_fingerprint(std::string_view tool, const nlohmann::json& args);

// Accounts one finished tool call (see the .cpp for the steps).
void record_tool_effects(Session& session, std::string_view tool, const nlohmann::json& args, std::string_view output,
                         bool success);
// Applies the remembered outcome of an identical earlier command to a skipped repeat.
void replay_command_outcome(Session& session, std::string_view tool, const nlohmann::json& args);
// Records the files a delegated agent's call writes (no outcome needed).
void track_tool_call_targets(Session& session, std::string_view tool, const nlohmann::json& args);
// After a successful build: whether the configured artifacts exist and are fresh.
void check_build_artifacts(Session& session);
// A background shell `id` that exited with `exit_code` after running `command`: a success is
// evidence that a command passed (INFO "后台任务 {id} exit=0 → 记入 smoke 证据" under "ai.dod")
// and, for a build, checks the artifacts; a failed build fails the artifact check when the
// completion criteria name artifacts.
void record_background_shell_exit(Session& session, std::string_view id, std::string_view command,
                                  std::int32_t exit_code);
ToolExecContext build_tool_exec_context(const Session& session);
// The highest write level any written file needs (Asset when nothing was written).
verify::WriteLevel written_files_verification_need(const Session& session);
// At most once a turn: "[[artifacts]]" and up to 20 existing written paths on the last assistant
// UI message (else a new system UI message).
void append_artifacts_note(Session& session);
// A new user message starts a new account.
void reset_turn_tracking(Session& session);

}  // namespace zelt::session
