// The scope check behind the Drift Guard: after a turn has written files, every changed path is
// compared with the project root, the protected paths, the task contract's `allowed_paths` and
// `forbidden` lists and the paths the plan's steps declare; each deviation becomes a finding. It
// judges paths already written and blocks nothing itself. Paths are compared lexically by whole
// components ("\" read as "/", a drive-letter path counted as absolute); the disk is never
// touched. Pure; any thread.
#pragma once

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ai/session/drift_guard.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/task_contract.hpp"

namespace zelt::session {

// The keys one check has recorded: (severity, path, code), ordered by severity, then by the bytes
// of the path, then of the code.
using WriteScopeSeen = std::set<std::tuple<DriftSeverity, std::string, std::string>>;

// The one way the check adds a finding: appended to `findings` unless `seen` holds its key
// (severity, path, code) already, so a path that reaches one rule twice is named once, with the
// first message. The message takes no part in the comparison; paths are compared byte for byte,
// letter case included.
void record_write_scope_finding(std::vector<DriftFinding>& findings, WriteScopeSeen& seen, DriftSeverity severity,
                                std::string path, std::string_view code, std::string message);

// The findings (their `rule` is the code: `outside_project`, `protected_path`, `forbidden_path`,
// `outside_allowed_paths`, `unplanned_path`, `doc_or_test_change`), sorted by `sort_findings`,
// and the number of distinct project-relative paths examined. Never fails.
DriftReport check_write_path_scope(const tasks::TaskConstraints& contract, std::span<const std::string> changed_paths,
                                   const std::filesystem::path& project_root, const tasks::ExecutionPlan* plan);

}  // namespace zelt::session
