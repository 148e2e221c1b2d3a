// The active work root of a tool call and the write-root jail. The tool bodies that need a folder
// to work in (the file writer, backups, file, memory and worktree tools) read it through
// require_workspace_root, whose two texts are the only ones for a missing work root. Every tool
// that writes a file where the model asked (the write tool, downloads) passes its target through
// check_write_roots. Paths are compared by whole components after normalising, never by text
// prefix. Reads file-system metadata only; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// The context's active work root (`project_root` when it names an existing folder, else
// `default_workspace`), or the text for the model: none configured, or the resolved root no
// longer an existing folder.
std::expected<std::filesystem::path, std::string> require_workspace_root(const ToolContext& context);

// The default folder of downloaded e-mail attachments: `.pelora-zelt/mail-attachments` under the
// context's work root, or require_workspace_root's text when there is none. Not created here.
std::expected<std::filesystem::path, std::string> mail_attachments_dir(const ToolContext& context);

// The folders writes may go to: with `task.file_sandbox` on only the active work root, otherwise
// the authorised folders (authorized_roots_list). Canonical paths; empty when there are none.
std::vector<std::filesystem::path> write_roots(const config::AiConfig& config);

// True when `path` is a write root or lies below one. The path is normalised by name first (a
// relative one joined to the active work root), then made canonical with its missing tail kept,
// so a missing tail with ".." cannot climb out.
bool is_within_write_roots(const config::AiConfig& config, const std::filesystem::path& path);

// The jail's refusal text for `path` (shown as given), or nothing when it may be written.
std::optional<std::string> check_write_roots(const config::AiConfig& config, const std::filesystem::path& path);

}  // namespace zelt::tools
