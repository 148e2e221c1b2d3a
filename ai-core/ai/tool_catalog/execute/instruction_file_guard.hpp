// The guard of the project instruction files (`AGENTS.md`, `CLAUDE.md` and the legacy `AGENT.md`
// directly in the project root), which enter the system prompt of every turn: the write tool asks
// it before every write and tells it after every successful one. It keeps those files small,
// refuses to create the legacy name, and refuses to overwrite what the user or another tool
// changed since the agent's last write, showing the current text instead.
//
// Thread-safety: the process-wide write record is behind one mutex held for a lookup or an insert
// only; the write tool calls the guard while it holds the file's lease.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::tools {

// The instruction file name `path` ends in (case-sensitive), or nothing.
std::optional<std::string_view> instruction_file_name(const std::filesystem::path& path);

// True when the parent folder of `path` is `root` (canonical forms, whole components).
bool is_in_project_root(const std::filesystem::path& path, const std::optional<std::filesystem::path>& root);

// The refusal of a write to a governed file, or nothing: creating `AGENT.md`; `content` (when the
// call carries it as a string, whatever the mode) over 100 lines or 12288 bytes; a file on disk
// whose hash differs from the one the agent's last write recorded (the record then takes the
// current hash, so the next write passes). Files that are not governed always pass.
std::optional<std::string> check_instruction_file_write(const std::filesystem::path& path,
                                                        const std::optional<std::filesystem::path>& project_root,
                                                        const std::optional<std::string>& content);

// Records the hash of `text_on_disk` for a governed file after the agent wrote it.
void record_instruction_file_write(const std::filesystem::path& path,
                                   const std::optional<std::filesystem::path>& project_root,
                                   std::string_view text_on_disk);

}  // namespace zelt::tools
