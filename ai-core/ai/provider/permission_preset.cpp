#include "ai/provider/permission_preset.hpp"

#include <vector>

#include <fmt/format.h>

#include "ai/agents/builtin_agents.hpp"
#include "ai/provider/provider_log.hpp"

namespace zelt::provider {

namespace {

// A preset resets what the role is given, never a global deny: the user's Deny overrides stay,
// so no agent switch (or `-y` run under it) lifts one.
void drop_overrides_but_denies(config::PermissionSet& p) {
  std::erase_if(p.tool_overrides, [](const config::ToolPermissionOverride& o) {
    return o.mode != config::ToolPermissionMode::Deny;
  });
}

}  // namespace

void apply_role_permission_preset(config::PermissionSet& p, std::string_view agent_id) {
  if (p.user_customized) return;
  if (agent_id == agents::kEditorAgentId) {
    if (p.system.shell || p.system.sudo) {
      provider_info("ai.permissions",
                    fmt::format("权限与 `{}` 默认档冲突（用户已开启 shell/sudo 而 user_customized 未置位）——"
                                "                     保留用户设置并修正标志",
                                agent_id));
      p.user_customized = true;
      return;
    }
    p.file.read = true;
    p.file.write = true;
    p.project.read = true;
    p.project.write = false;
    p.system.shell = false;
    p.system.sudo = false;
    drop_overrides_but_denies(p);
    return;
  }
  if (agent_id == agents::kOpsAgentId || agent_id == agents::kAssistantAgentId ||
      agent_id == agents::kDeveloperAgentId) {
    p.system.sudo_password.clear();
    p.system.shell = true;
    // Root rights are the user's own decision: a preset never grants them (sudo keeps its value).
    drop_overrides_but_denies(p);
    p.allowed_write_prefixes.clear();
    p.security.block_destructive = true;
    p.file.read = true;
    p.file.write = true;
    p.project.read = true;
    p.project.write = true;
    p.app.control = true;
    p.network.web_search = true;
    p.memory.sensitive_read = false;
    return;
  }
  p.file.read = true;
  p.file.write = true;
  p.project.read = true;
  p.project.write = true;
  p.app.control = true;
  p.network.web_search = true;
}

}  // namespace zelt::provider
