#include "ai/tool_catalog/execute/workspace_wait.hpp"

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "task-governor/governor.hpp"

namespace zelt::tools {

std::expected<WorkspaceLockHold, provider::ApiError> wait_for_workspace(const ToolContext& context,
                                                                        std::string_view dispatch_name) {
  const auto& config = context_config(context);
  const auto root = config::resolve_workspace_root(config);
  const auto services = dispatch_services();
  if (!root || !services->acquire_workspace_lock) return WorkspaceLockHold{};
  const bool background = governor::in_background_task();
  const auto limit = background ? std::chrono::seconds(60) : std::chrono::seconds(5);
  if (auto hold = services->acquire_workspace_lock(*root, limit, !background)) return hold;
  const bool english = replies_in_english(config);
  const bool terminal = dispatch_name == "terminal_command";
  const bool site_copy = dispatch_name == "copy_website";
  const std::string text =
      terminal ? (english ? fmt::format("Workspace is busy with another run/write ({}s timeout); terminal command was "
                                        "not started.",
                                        limit.count())
                          : fmt::format("工作区正被另一执行/写入方占用（等待 {}s 超时），终端命令未运行。", limit.count()))
      : site_copy
          ? (english ? fmt::format("Workspace is busy with another run/write ({}s timeout); site copy was not started.",
                                   limit.count())
                     : fmt::format("工作区正被另一执行/写入方占用（等待 {}s 超时），站点复制未开始。", limit.count()))
          : (english ? fmt::format("Workspace is busy with another run/write ({}s timeout); shell was not started.",
                                   limit.count())
                     : fmt::format("工作区正被另一执行/写入方占用（等待 {}s 超时），Shell 未运行。", limit.count()));
  return std::unexpected(provider::ApiError::tool(std::string(dispatch_name), text));
}

}  // namespace zelt::tools
