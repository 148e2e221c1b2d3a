// The planner write scope: while a delegated agent works on a plan step that declares `paths`,
// every file it writes, directly or through a shell command, must lie under one of those paths
// inside the delegation's root folder. Paths are canonicalised (missing last components allowed,
// ".." resolved) and compared by whole components. The checks never fail: a problem is a refusal
// text for the model. Any thread; they only look at the file system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::permissions {

// None when `target` may be written under `root` with the step's `allowed` paths (every write
// when they normalise to nothing), else the refusal text.
std::optional<std::string> check_planner_write_scope(const std::filesystem::path& target,
                                                     const std::filesystem::path& root,
                                                     const std::vector<std::string>& allowed);

// The same for the write targets of a shell command line: a target the text does not tell
// refuses the command; relative targets are taken under `root`. Without a root or allowed paths
// every command passes.
std::optional<std::string> check_shell_planner_write_scope(std::string_view command,
                                                           const std::optional<std::filesystem::path>& root,
                                                           const std::vector<std::string>& allowed);

}  // namespace zelt::permissions
