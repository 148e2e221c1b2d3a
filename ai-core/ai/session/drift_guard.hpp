// The Drift Guard's findings about paths a turn changed outside the task's scope, their order, the
// one-line summary the user sees and the feedback the response step sends to the model (at most
// once a turn), and the two path functions the scope check uses. Paths are compared lexically by
// whole components; the file system is never touched. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::session {

enum class DriftSeverity : std::uint8_t { Info = 0, Warning = 1, Block = 2 };

struct DriftFinding {
  std::string path;
  // The rule's name: `outside_project`, `protected_path`, `unplanned_path` and the like.
  std::string rule;
  // The explanation, in Chinese.
  std::string message;
  DriftSeverity severity = DriftSeverity::Info;
  bool operator==(const DriftFinding&) const = default;
};

struct DriftReport {
  std::vector<DriftFinding> findings;
  std::size_t paths_checked = 0;
};

// What the plan's milestone checks leave in the session: the alert raised once a milestone found
// a warning or a block, and that milestone's summary line.
struct DriftGuardState {
  bool alert = false;
  std::optional<std::string> last_summary;
  bool operator==(const DriftGuardState&) const = default;
};

// The status line of the response step when it sends the feedback.
inline constexpr std::string_view kDriftFeedbackSent = "范围外改动，已回灌模型处理（本回合一次）";

// Blocks first, then by path, then by rule (byte-wise); stable.
void sort_findings(std::vector<DriftFinding>& findings);

// "🧭 Drift Guard：范围检查通过（{n} 个路径）", or the counts of blocks, warnings and infos.
std::string drift_summary(const DriftReport& report);

// The report: the summary line, then per finding in list order "\n- {icon} `{path}`：{message}（{rule}）".
std::string format_drift_guard_report(const DriftReport& report);

// The feedback for the model: empty without findings.
std::string drift_feedback(std::span<const DriftFinding> findings);

// Whether `path` equals one of `roots` or lies under it, by lexically normalised components.
bool path_within_any(const std::filesystem::path& path, std::span<const std::filesystem::path> roots);

// `path` relative to `root`: none for an empty path, ".", or a path outside the root. A relative
// path comes back normalised; one that climbs out ("../x") counts as outside.
std::optional<std::filesystem::path> path_relative_to_root(std::string_view path, const std::filesystem::path& root);

}  // namespace zelt::session
