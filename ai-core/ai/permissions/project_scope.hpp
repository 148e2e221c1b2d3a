// A project's permission scope: which parts of it the agent may change on its own, which shell
// commands and network hosts are acceptable, and which paths are never touched. It decides what
// automatic approval may let through and the action tiers read its lists. Two files of the
// project give it (permission_file.hpp): the shared `pelora-permissions.toml`, kept with the
// project, and this machine's `.zelt-agent/permissions.toml`, which may only narrow the allowed
// lists and add protected paths. Both are the user's alone; this file only reads them. Any
// thread; reads the files, writes nothing.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/permissions/permission_file.hpp"

namespace zelt::permissions {

struct ProjectPermissionScope {
  std::vector<std::string> allowed_paths;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> network_domains;
  // Always holds ".git" and ".zelt-agent/secrets".
  std::vector<std::string> protected_paths;
  // What the machine's override changed, in order; logged by the caller.
  std::vector<std::string> notes;
  bool shared_file_present = false;
  bool local_file_present = false;

  bool operator==(const ProjectPermissionScope&) const = default;
};

// The whole project writable, no commands or hosts, ".git" and ".zelt-agent/secrets" protected.
ProjectPermissionScope default_project_permissions();

// The merged scope of the project at `project_root` (the default one without a root), or the
// message of the first error: a file that cannot be read ("读取 {} 失败: {}") or parsed ("解析 {}
// 失败: {}"), an override that widens a list, a list entry that fails its validator.
std::expected<ProjectPermissionScope, std::string> load_project_permissions(
    const std::optional<std::filesystem::path>& project_root);

// One scope file: nothing when it does not exist, else its contents or the error message.
std::expected<std::optional<RawFile>, std::string> read_scope_file(const std::filesystem::path& file);

// Validators of the lists; nothing when every entry passes, else the message of the first that
// fails. `allowed` selects the rules of `allowed_paths` ("." admitted) over `protected_paths`.
std::optional<std::string> validate_scope_paths(const std::vector<std::string>& entries, bool allowed);
std::optional<std::string> validate_allowed_commands(const std::vector<std::string>& entries);
std::optional<std::string> validate_network_domains(const std::vector<std::string>& entries);

// The white-space-separated words of `text` joined by single blanks.
std::string collapse_whitespace(std::string_view text);

// The texts of `entries` each passed through collapse_whitespace.
std::set<std::string> normalized_text_set(const std::vector<std::string>& entries);

}  // namespace zelt::permissions
