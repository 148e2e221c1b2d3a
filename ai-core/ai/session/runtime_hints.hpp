// Three small optional sections of the runtime context: what background shell commands reported
// when they finished, a hint to stop guessing paths after repeated "not found" failures, and a
// hint that a short message may not say what to act on. Each text starts with two line feeds.
// Pure; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelt::session {

// How a background shell ended.
enum class FinishedShellState { Ended, Completed, Failed };

// One background shell that finished since the previous report.
struct FinishedShellReport {
  std::string id;
  std::string command;
  std::string stdout_text;
  std::string stderr_text;
  FinishedShellState state = FinishedShellState::Ended;
  std::optional<int> exit_code;
};

// The heading and one item per report, in order; empty without reports.
std::string render_background_task_feedback(bool english, std::span<const FinishedShellReport> reports);

// With at least two "not found" failures among `failure_texts`, the hint naming their count.
std::optional<std::string> render_path_guess_hint(bool english, std::span<const std::string> failure_texts);

// For a trimmed input of 2 to 24 characters with no path-like character and no action word, the
// hint quoting it.
std::optional<std::string> render_underspecified_goal_hint(bool english, std::string_view input);

}  // namespace zelt::session
