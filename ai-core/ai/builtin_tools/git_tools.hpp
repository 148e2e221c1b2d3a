// The model's `git` tool on the repository in the workspace root: the recent history (`git_log`),
// the uncommitted changes (`git_diff`), creating a repository (`git_init`) and pointing a remote
// at an address (`git_set_remote`, through the forge client's check and remote change). Git runs
// with an argument list in the workspace root, without a time limit, and its output is decoded
// with decode_process_output. Each call blocks the calling thread until git ends; any thread.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/builtin_tools/forge_services.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {

// `git log -{count} --oneline --stat` (`count` an unsigned integer, 10 otherwise, at most 50):
// its output, or "没有提交记录" when it printed nothing.
std::expected<std::string, std::string> git_log(const nlohmann::json& arguments, const ToolContext& context);

// `git diff` (with "--staged" when `staged` is true, and "--" and `file` when that is a non-empty
// string): "没有未提交的变更（working tree clean）" for no output; any standard error is the error
// "git diff 错误: {}"; an output of more than 200 lines is cut to its first 200 with the count.
std::expected<std::string, std::string> git_diff(const nlohmann::json& arguments, const ToolContext& context);

// `git init -b main` (plain `git init` when that fails) unless the root already has a `.git`
// entry, which is reported as a success.
std::expected<std::string, std::string> git_init(const ToolContext& context);

// Sets the remote `name` (trimmed; "origin" when blank or absent) to `url` after the forge
// client's check of the address, in a root that has a `.git` entry.
std::expected<std::string, std::string> git_set_remote(const nlohmann::json& arguments, const ToolContext& context,
                                                       const ForgeServices& forge);

}  // namespace zelt::tools::builtin
