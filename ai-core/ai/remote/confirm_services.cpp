#include "ai/remote/confirm_services.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "ai/session/remote_lookups.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace {

constexpr std::string_view kTrustTarget = "remote.tool_trust";

Error unavailable(const session::Session& session, std::string_view zh, std::string_view en) {
  return Error(std::string(session.in_english() ? en : zh));
}

// The session's side-effect test, over the tool catalogue's names and lookup.
bool has_side_effects(std::string_view tool) { return session::is_side_effect_tool(tool); }

struct Installed {
  std::mutex mu;
  std::shared_ptr<ConfirmReplyServices> services;  // guarded by mu
};

Installed& installed() {
  static Installed* slot = new Installed();
  return *slot;
}

}  // namespace

DecidedCallContext decided_call_context(const session::Session& session) {
  return {.trusted_tools = session.trusted_tools,
          .config = session.config,
          .tool_context = remote_tool_context(session.config)};
}

Result<void> ConfirmReplyServices::run_decided_tool_call(session::Session& session, std::size_t,
                                                         const DecidedCallContext&) {
  return std::unexpected(unavailable(session, "本版本暂不支持执行待确认的工具",
                                     "Running a tool call that awaits confirmation is not available in this build"));
}

Result<void> ConfirmReplyServices::reject_pending_call(session::Session& session, std::size_t) {
  return std::unexpected(unavailable(session, "本版本暂不支持拒绝待确认的工具",
                                     "Rejecting a tool call that awaits confirmation is not available in this build"));
}

Result<void> ConfirmReplyServices::approve_by_ticket(session::Session& session, std::string_view,
                                                     const DecidedCallContext&) {
  return std::unexpected(
      unavailable(session, "本版本暂不支持票据批准", "Approval tickets are not available in this build"));
}

Result<void> ConfirmReplyServices::interrupt_pending_batch(session::Session& session) {
  return std::unexpected(unavailable(session, "本版本暂不支持中断待确认的工具批次",
                                     "Interrupting the tool batch that awaits confirmation is not available in this build"));
}

bool ConfirmReplyServices::grant_remote_trust(session::Session& session, std::string_view tool, std::uint32_t uses) {
  const std::string name(tool);
  const std::uint32_t granted = std::min(uses, kMaxRemoteTrustUses);
  const bool side_effects = has_side_effects(name);
  if (uses > 0 && !side_effects) {
    session.remote_trust_uses.insert_or_assign(name, granted);
    log::info(kTrustTarget, fmt::format("远程工具 `{}` 已信任，接下来 {} 次免确认", name, granted));
    return true;
  }
  if (side_effects)
    log::warn(kTrustTarget,
              fmt::format("拒绝信任高风险工具 `{}`（远程信任池禁止写/壳/MCP/落盘/桌面控制）", name));
  std::erase_if(session.remote_trust_uses,
                [&](const auto& entry) { return entry.first == name || has_side_effects(entry.first); });
  return false;
}

void install_confirm_reply_services(std::shared_ptr<ConfirmReplyServices> services) {
  if (!services) return;
  std::lock_guard lock(installed().mu);
  if (!installed().services) installed().services = std::move(services);
}

ConfirmReplyServices& confirm_reply_services() {
  static ConfirmReplyServices built_in;
  std::lock_guard lock(installed().mu);
  return installed().services ? *installed().services : built_in;
}

}  // namespace zelt::remote
