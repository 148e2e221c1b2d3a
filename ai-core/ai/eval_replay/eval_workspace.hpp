// The fresh workspace of one replayed case: its fixture files written below {root}/"workspace",
// and the case's "{{extra_root}}" placeholders expanded in a copy of the case.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "ai/evaluation/golden_trajectory.hpp"
#include "base/error.hpp"

namespace zelt::eval_replay {

// Whether a workspace-relative path could leave the workspace: it is absolute, has a root, a
// drive ("C:" as its first characters included, whatever the platform) or a ".." component.
// "." components are allowed.
bool relative_path_escapes(std::string_view relative);

// Empties `workspace` (removing what an earlier run left) and writes the fixtures in byte order
// of their relative paths. A path that is absolute, has a root or holds a ".." component is
// refused with "fixture 路径不允许逃逸 workspace: {path}"; "." components are passed over. The
// first failure ends the step; fixtures written before it stay.
Result<void> write_setup_files(const std::filesystem::path& workspace,
                               const std::map<std::string, std::string>& fixtures);

// A copy of `trajectory` with "{{extra_root}}" replaced by `extra_root` in every step input,
// every assertion value and every string inside the mock rules (which stay unexpanded when they
// do not read back).
evaluation::GoldenTrajectory expand_extra_root(const evaluation::GoldenTrajectory& trajectory,
                                               std::string_view extra_root);

}  // namespace zelt::eval_replay
