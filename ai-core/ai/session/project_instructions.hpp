// The project's own instruction file, which the persona prompt carries: AGENTS.md, else
// CLAUDE.md, else the older AGENT.md in the project root, cut to 24 KB. The session runner loads
// it once per session and hands it to request preparation; the tool side asks the same questions
// of paths (is this an instruction file, does the project have one, did a turn change anything in
// the project). Reads files only; any thread; never fails.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelt::session {

// The instruction files in the order they are tried.
inline constexpr std::array<std::string_view, 3> kProjectInstructionFiles = {"AGENTS.md", "CLAUDE.md", "AGENT.md"};

// The most of a file that the prompt carries.
inline constexpr std::size_t kProjectInstructionLimitBytes = 24576;

// The instruction text of `project_root`: the first of kProjectInstructionFiles that can be read
// and is not blank (only surrounding white space); absent without a root or without such a file.
// The content is returned as it is (not trimmed), its invalid UTF-8 sequences replaced by U+FFFD
// so that it can travel in a request. Longer than 24576 bytes, it is cut at the largest
// character boundary not above 24576 bytes and followed by a blank line and the note
// "> 注：项目指令文件过大，已截断 {removed} 字节（上限 24KB）。…".
std::optional<std::string> load_project_instructions(const std::optional<std::filesystem::path>& project_root);

// Whether the last component of `path` (split at "/" or "\") is one of kProjectInstructionFiles,
// exactly.
bool is_project_instruction_path(std::string_view path);

// Whether one of kProjectInstructionFiles is a non-empty regular file in `project_root`.
bool project_instruction_file_exists(const std::filesystem::path& project_root);

// Whether one of `paths` lies inside `project_root` (the root itself included); relative paths
// are taken from the root. Both sides are compared in their canonical form (symbolic links of the
// parts that exist resolved, "." and ".." folded), so a path that leaves the root through ".." is
// outside.
bool touches_project_root(std::span<const std::string> paths, const std::filesystem::path& project_root);

}  // namespace zelt::session
