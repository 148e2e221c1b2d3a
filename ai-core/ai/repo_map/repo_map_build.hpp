// The repository map of a project: a short text that names how many source files it has, its
// largest top-level folders, the files changed most often lately and the top-level declarations
// of a few key files, so the model knows where things are before it reads files. Building walks
// the project under a 2-second deadline and runs git twice with short time-outs; it is slow
// enough that only the background refresh (repo_map_context.hpp) calls it. No state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/shell/shell_runner.hpp"
#include "base/process_command.hpp"

namespace zelt::repo_map {

// How the map reaches the outside: the wall clock of the cache's ages and the runner of git
// (shell::run_shell_command_fn). Tests replace either.
struct RepoMapEnvironment {
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  std::function<shell::ShellOutcome(base::ProcessCommand, std::chrono::nanoseconds, std::string_view)> run_git =
      shell::run_shell_command_fn;
};

inline constexpr std::size_t kMaxWalkedFiles = 5000;
inline constexpr std::chrono::seconds kWalkDeadline{2};
inline constexpr std::string_view kMapHeading = "## 仓库地图（可能过期；改动前先 read_file 确认）";
inline constexpr std::string_view kBudgetCut = "…（地图已按预算截断）";

// True for the extensions (the text after the last dot, compared case-sensitively) of the files
// the map counts as source.
bool is_source_file_extension(std::string_view extension);

// What a walk found: the source files in listing order, and per first component of their path
// under the root (a top-level folder, or the file's own name in the root) how many.
struct SourceWalk {
  std::vector<std::filesystem::path> files;
  std::map<std::string, std::uint64_t> counts;
};

// Walks `directory` (inside `root`) into `walk`, stopping at kMaxWalkedFiles files or at
// `deadline`, both checked on entering a folder and before every entry. Skips names that begin
// with ".", the folders dist, venv, build, target, __pycache__ and node_modules, folders that
// cannot be listed, and every symbolic link (one could lead out of the project or round a loop).
void walk_source_files(const std::filesystem::path& root, const std::filesystem::path& directory,
                       std::chrono::steady_clock::time_point deadline, SourceWalk& walk);

// The symbols ("fn load", "class Foo") of a file's text, by its extension's declaration patterns:
// top-level lines only, at most 5, each once. Empty for extensions without patterns.
std::vector<std::string> file_symbols(std::string_view extension, std::string_view text);

// The modification time of `path` in whole seconds since the epoch (negative before it); none
// when it cannot be read. Follows no link.
std::optional<std::int64_t> modified_unix_seconds(const std::filesystem::path& path);

struct RepoMap {
  std::string rendered;
  std::optional<std::string> head;
  std::uint64_t file_count = 0;
  bool operator==(const RepoMap&) const = default;
};

// Builds the map of `root`. git failures (absent, not a repository, time-out) leave the change
// counts and the head empty; the hot list then comes from the walked files' modification times.
// Blocking (at most about 3.5 s); never on a turn's thread.
RepoMap build_repo_map(const std::filesystem::path& root, const RepoMapEnvironment& environment = {});

}  // namespace zelt::repo_map
