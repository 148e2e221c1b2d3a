// The completion-criteria check: which verification the writes of a turn still owe (tests, a smoke
// run, a syntax check, fresh artifacts, few enough diagnostics, writes inside the allowed folders),
// the exemption of very small code changes, and the one-line independent check shown to the user.
// Pure functions of the criteria and an evidence snapshot; any thread; nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/config/completion_criteria.hpp"
#include "ai/tool_verify/verification_output.hpp"
#include "ai/tool_verify/write_level.hpp"

namespace zelt::verify {

// The session's evidence of the current turn, as a snapshot taken right before each check. The
// session's evidence tracker keeps the live copy current after every tool call.
struct VerificationEvidence {
  std::vector<std::string> written_files;  // as the calls named them
  std::optional<DiagnosticsCounts> diagnostics_counts;
  std::uint64_t diagnostics_error_count = 0;
  std::optional<std::string> unavailable_reason;
  std::optional<std::string> artifact_note;
  std::uint64_t changed_lines = 0;  // saturating
  bool tests_ran = false;
  bool tests_passed = false;
  bool tests_stale = false;
  bool smoke_ok = false;
  bool config_syntax_ok = false;
  bool artifacts_checked = false;
  bool artifacts_fresh = false;
  bool operator==(const VerificationEvidence&) const = default;
};

// True when the criteria demand anything at all: at level off only a folder scope; at the other
// levels passing tests, a diagnostics bound, a folder scope or artifacts.
bool completion_criteria_active(const config::CompletionCriteria& criteria);

// "DoD 未满足：" and the unmet items joined by "；", or none when nothing is unmet. `level` is the
// highest write_needs_verification level over the written files. Writes are inside the folder
// scope only when they lie under an allowed prefix by whole path components.
std::optional<std::string> check_batch_write_scope(const config::CompletionCriteria& criteria,
                                                   const VerificationEvidence& evidence, WriteLevel level);

// (changed lines, distinct files) when a code change is small enough to go without tests: at
// level low 20 lines in 2 files, at medium 5 lines in 1 file, never at off or high, never for
// sensitive paths, failed tests or diagnostics above the bound.
std::optional<std::pair<std::uint64_t, std::uint64_t>> small_change_exemption(
    const config::CompletionCriteria& criteria, const VerificationEvidence& evidence, WriteLevel level);

// Tests, build and dependency manifests, CI folders and security-related names.
bool is_sensitive_change_path(std::string_view path);

// The independent check line for the user, or none when the turn's writes are verified.
std::optional<std::string> independent_check_note(const VerificationEvidence& evidence, WriteLevel level);

}  // namespace zelt::verify
