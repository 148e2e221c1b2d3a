#include "ai/evolution/proposal_git.hpp"

#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/config_store/config_store.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"

namespace zelt::evolution {

namespace {

std::string clean(std::string_view bytes) {
  return std::string(base::trim_unicode_space(base::decode_utf8_lossy(bytes)));
}

}  // namespace

Result<std::string> run_git(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  base::ProcessCommand command = base::hidden_command("git");
  command.arg("-C").arg(folder.string());
  for (const auto& a : args) command.arg(a);
  auto run = base::run_captured(std::move(command));
  if (!run) return fail(fmt::format("执行 git 失败: {}", run.error().message));
  if (!run->status.success()) return fail(fmt::format("git {} 失败: {}", fmt::join(args, " "), clean(run->err)));
  return clean(run->out);
}

Result<std::filesystem::path> proposal_project_root() {
  const config::AiConfig config = config_store::current_ai_config();
  if (!config.project_root) return fail("未设置项目根，无法创建候选工作树/校验提交");
  const std::filesystem::path root(*config.project_root);
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return fail(fmt::format("项目根不存在: {}", root.string()));
  return root;
}

}  // namespace zelt::evolution
