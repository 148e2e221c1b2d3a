// How to test or compile-check the project a session works on: the marker files of a project
// folder choose a program, its arguments and a short label; and whether a shell command line is a
// test run. Nothing here runs a command: callers start `program` with `args` as an argument list
// (never as a shell line) in the project folder. Missing files and unreadable folders count as
// absent; nothing here fails. Pure reads of the file system; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::tools {

struct ProjectCommand {
  // From fixed texts of the tables: a program name such as "cargo".
  ProjectCommand(const char* program, std::initializer_list<std::string_view> args, std::string_view label);
  // From a program text already owned by the caller (the path of a project's Gradle wrapper).
  ProjectCommand(std::string program, std::initializer_list<std::string_view> args, std::string_view label);

  std::string program;            // a program name, or the full path of the Gradle wrapper
  std::vector<std::string> args;  // each one argument, in order
  std::string label;              // shown to the user and the model, e.g. "Rust (cargo test)"

  bool operator==(const ProjectCommand&) const = default;
};

// The command that runs the tests of the project in `folder`, by the first of its marker files
// that matches (Cargo, Go, the JS package managers, Python, Maven, Gradle, .NET, PHP, CMake with a
// `build` folder, Make, Just); nothing when none does.
std::optional<ProjectCommand> detect_project_test_command(const std::filesystem::path& folder);

// The command that compile-checks the project in `folder` without running it; a manifest whose
// language has no source file within three folder levels falls through to later rows, and
// without any manifest the most common source language decides. Nothing when nothing matches.
std::optional<ProjectCommand> project_check_command(const std::filesystem::path& folder);

// Appends `filter` as a test-name filter in the syntax of the command's runner; nothing for an
// empty filter or a runner without one (make, ctest, just, php, composer, python without pytest).
// The filter always becomes arguments of its own, so text from the model cannot run anything.
void add_test_filter(ProjectCommand& command, std::string_view filter);

// Whether `command_line` runs tests: a known test runner anywhere in the lower-cased line (on
// purpose broad: "ava" also makes any java command a test run), a word naming a test file, or a
// test folder.
bool is_test_command(std::string_view command_line);

// The number of files with extension `ext` (two bytes, case-sensitive) in `folder` and below, at
// most three folder levels deep counting `folder` as `level` 1, at most 2,000 entries read per
// folder; dependency and build output folders (.git, venv, dist, .venv, build, target, vendor,
// __pycache__, node_modules) are skipped. Symbolic links are not followed.
std::size_t count_source_files(const std::filesystem::path& folder, std::string_view ext, int level);

// Whether `folder` holds pyproject.toml, setup.py, setup.cfg, requirements.txt or Pipfile.
bool is_python_project(const std::filesystem::path& folder);

// Whether `folder` itself (not below it) holds an entry ending in .sln, .csproj or .fsproj.
bool has_dotnet_project(const std::filesystem::path& folder);

// Whether `folder`/pyproject.toml contains "[tool." followed by `tool`.
bool pyproject_mentions_tool(const std::filesystem::path& folder, std::string_view tool);

// "go", "py" or "rs": the language with the most source files (go wins ties with either, rs a tie
// between py and rs); nothing when there is none of the three.
std::optional<std::string_view> dominant_source_language(const std::filesystem::path& folder);

}  // namespace zelt::tools
