#include "ai/builtin_tools/git_tools.hpp"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/work_root.hpp"
#include "base/process.hpp"
#include "base/text_decoding.hpp"
#include "base/utf8.hpp"

namespace zelt::tools::builtin {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDefaultLogCount = 10;
constexpr std::uint64_t kMaxLogCount = 50;
constexpr std::size_t kMaxDiffLines = 200;

struct GitOutput {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs git with `args` in `root` to its end; the error is the system's text when git cannot start.
std::expected<GitOutput, std::string> run_git(const fs::path& root, std::vector<std::string> args) {
  base::ProcessCommand command = base::hidden_command("git");
  command.arguments = std::move(args);
  command.current_dir(root);
  auto captured = base::run_captured(std::move(command));
  if (!captured) return std::unexpected(std::move(captured.error().message));
  return GitOutput{captured->status.code.value_or(-1), base::decode_process_output(captured->out),
                   base::decode_process_output(captured->err)};
}

bool has_git_entry(const fs::path& root) {
  std::error_code ec;
  return fs::symlink_status(root / ".git", ec).type() != fs::file_type::not_found && !ec;
}

std::string remote_url_refusal(RemoteUrlProblem problem, std::string_view given) {
  switch (problem) {
    case RemoteUrlProblem::Empty: return "请填写远端地址（如 git@host:owner/repo.git）";
    case RemoteUrlProblem::HasWhitespace: return "地址里不能有空格 / 换行 —— 检查是不是从别处粘带过来的";
    case RemoteUrlProblem::Unrecognised: break;
  }
  return fmt::format(
      "认不出这个远端地址：`{}`\n要写成 `https://host/owner/repo(.git)` 或 `git@host:owner/repo.git`（自建实例可带端口）；"
      "本地路径（`../other`、`/Users/…`）与其它协议（`ftp://` 等）本版不支持",
      given);
}

}  // namespace

std::expected<std::string, std::string> git_log(const nlohmann::json& arguments, const ToolContext& context) {
  auto root = require_workspace_root(context);
  if (!root) return std::unexpected(std::move(root.error()));
  const auto count = std::min(optional_count_arg(arguments, "count").value_or(kDefaultLogCount), kMaxLogCount);
  auto run = run_git(*root, {"log", fmt::format("-{}", count), "--oneline", "--stat"});
  if (!run) return std::unexpected(fmt::format("无法执行 git log: {}", run.error()));
  // Neither standard error nor the exit code is read: a folder that is no repository has no history.
  if (run->out.empty()) return std::string("没有提交记录");
  return std::move(run->out);
}

std::expected<std::string, std::string> git_diff(const nlohmann::json& arguments, const ToolContext& context) {
  auto root = require_workspace_root(context);
  if (!root) return std::unexpected(std::move(root.error()));
  std::vector<std::string> args{"diff"};
  if (true_flag_arg(arguments, "staged")) args.emplace_back("--staged");
  if (const auto file = optional_str_arg(arguments, "file"); file && !file->empty()) {
    args.emplace_back("--");
    args.push_back(*file);
  }
  auto run = run_git(*root, std::move(args));
  if (!run) return std::unexpected(fmt::format("无法执行 git diff: {}", run.error()));
  if (run->out.empty() && run->err.empty()) return std::string("没有未提交的变更（working tree clean）");
  // Any standard error, a line-ending warning too, makes the diff an error.
  if (!run->err.empty()) return std::unexpected(fmt::format("git diff 错误: {}", run->err));
  const std::size_t parts = static_cast<std::size_t>(std::ranges::count(run->out, '\n')) + 1;
  if (parts <= kMaxDiffLines) return std::move(run->out);
  std::size_t cut = 0;
  for (std::size_t line = 0; line < kMaxDiffLines; ++line) cut = run->out.find('\n', cut) + 1;
  return fmt::format("{}\n\n… (输出被截断，共 {} 行)", std::string_view(run->out).substr(0, cut - 1), parts);
}

std::expected<std::string, std::string> git_init(const ToolContext& context) {
  auto root = require_workspace_root(context);
  if (!root) return std::unexpected(std::move(root.error()));
  if (has_git_entry(*root)) return fmt::format("{} 已经是一个 git 仓库（有 .git），无需初始化", root->string());
  auto run = run_git(*root, {"init", "-b", "main"});
  // Git versions without the branch option refuse it: then the plain form.
  if (!run || run->exit_code != 0) {
    run = run_git(*root, {"init"});
    if (!run) return std::unexpected(fmt::format("无法执行 git init: {}", run.error()));
  }
  if (run->exit_code != 0)
    return std::unexpected(fmt::format("git init 失败: {}", base::trim_unicode_space(run->err)));
  const auto said = base::trim_unicode_space(run->out);
  return fmt::format("✅ 已在 {} 初始化仓库{}", root->string(), said.empty() ? "" : fmt::format("（{}）", said));
}

std::expected<std::string, std::string> git_set_remote(const nlohmann::json& arguments, const ToolContext& context,
                                                       const ForgeServices& forge) {
  auto root = require_workspace_root(context);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!has_git_entry(*root))
    return std::unexpected(fmt::format(
        "{} 还不是 git 仓库 —— 先用 `git init` 初始化（或到面板「变更」页点初始化）", root->string()));
  if (!remote_setting_available(forge)) return std::unexpected(std::string(kForgeUnavailable));
  const std::string given = optional_str_arg(arguments, "url").value_or("");
  auto url = forge.check_remote_url(given);
  if (!url) return std::unexpected(remote_url_refusal(url.error(), given));
  std::string name = trimmed_str_arg(arguments, "name");
  if (name.empty()) name = "origin";

  auto change = forge.set_git_remote(*root, name, *url);
  if (!change) {
    if (change.error().kind == GitRunFailure::Kind::NotStarted)
      return std::unexpected(fmt::format("无法执行 git：{}", change.error().text));
    return std::unexpected(std::move(change.error().text));
  }
  switch (*change) {
    case RemoteChange::Unchanged: return fmt::format("远端 {} 未改变（仍是 {}）", name, *url);
    case RemoteChange::Updated: return fmt::format("✅ 已更新远端 {}：{}（git remote set-url）", name, *url);
    case RemoteChange::Added: break;
  }
  return fmt::format("✅ 已设置远端 {}：{}（git remote add）", name, *url);
}

}  // namespace zelt::tools::builtin
